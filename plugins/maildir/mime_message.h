#pragma once

#include <filesystem>
#include <gmime/gmime.h>
#include <memory>
#include <string>
#include <string_view>

namespace kivo::maildir {

// Initialises GMime once per process; every function of the plug-in that uses GMime calls it first.
void initMime();

struct GObjectUnref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;
using MessagePtr = GPtr<GMimeMessage>;

// GMime's C casts (GMIME_OBJECT() and the like) are avoided: every GObject starts with its parent.
template <typename To, typename From> To* gcast(From* object) {
    return reinterpret_cast<To*>(object);
}

// nullptr when the bytes or the file hold no mail.
MessagePtr parseMessage(std::string_view bytes);
MessagePtr parseMessageFile(const std::filesystem::path& file);

enum class LineEnds { Lf, CrLf };

// The object written out as MIME text.
std::string writeObject(GMimeObject* object, LineEnds lineEnds = LineEnds::Lf);

// What a GMime stream held, as bytes.
std::string streamBytes(GMimeStream* memoryStream);

} // namespace kivo::maildir
