// A shared library that is no plug-in: it exports none of the package entry points.
extern "C" __attribute__((visibility("default"))) int some_function() {
    return 42;
}
