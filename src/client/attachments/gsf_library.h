#pragma once

namespace kivo::gsf_library {

// Starts libgsf once for the whole program, with one handler for its messages (and those of the XML
// parser it uses): they go to the trace instead of the standard error, and warnings are counted.
void start();

// The warnings libgsf logged on this thread so far. Some damage (a broken meta.xml) is reported only
// this way, so a reader compares the count before and after its work.
unsigned complaints();

} // namespace kivo::gsf_library
