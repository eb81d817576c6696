#pragma once

// The entry points of a plug-in package. A package lists its units once:
//
//     KIVO_PLUGIN_PACKAGE(KIVO_PLUGIN_UNIT(maildir, registerMaildir))
//
// The program asks for the units, forms the name "@" + Unit + "@Register$qqrv" of each (the unit's name
// with its first letter in upper case and the rest in lower case) and calls the procedure the package
// answers for it. Before that it hands over the application services, which the registration
// procedures reach through plugin::applicationServices().

#include "client/plugins/plugin_api.h"

#include <cctype>
#include <string>

namespace kivo::plugin {

inline constexpr int packageAbi = 1;

using RegisterProcedure = void (*)();

struct PackageUnit {
    const char* name;
    RegisterProcedure procedure;
};

// "@Maildir@Register$qqrv" for the unit "maildir".
inline std::string registerProcedureName(std::string unit) {
    for (std::size_t i = 0; i < unit.size(); ++i) {
        const auto c = static_cast<unsigned char>(unit[i]);
        unit[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    return "@" + unit + "@Register$qqrv";
}

// The services the program handed to this package (one per package: each shared library has its own).
inline IupfApplicationServices*& applicationServicesSlot() {
    static IupfApplicationServices* services = nullptr;
    return services;
}
inline IupfApplicationServices* applicationServices() {
    return applicationServicesSlot();
}

} // namespace kivo::plugin

// The C entry points every package exports; the program finds them by these names.
extern "C" {
using KivoPackageAbiFn = int (*)();
using KivoPackageUnitsFn = const char* const* (*)();
using KivoPackageExportFn = void* (*)(const char*);
using KivoPackageAttachFn = void (*)(kivo::plugin::IupfApplicationServices*);
}

#define KIVO_PLUGIN_UNIT(unit, procedure)                                                                    \
    kivo::plugin::PackageUnit {                                                                              \
#unit, &(procedure)                                                                                  \
    }

#define KIVO_PLUGIN_PACKAGE(...)                                                                             \
    namespace {                                                                                              \
    const kivo::plugin::PackageUnit kivoPackageUnits[] = {__VA_ARGS__};                                      \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) int kivo_package_abi() {                               \
        return kivo::plugin::packageAbi;                                                                     \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) const char* const* kivo_package_units() {              \
        static const char* names[sizeof(kivoPackageUnits) / sizeof(kivoPackageUnits[0]) + 1] = {};           \
        for (std::size_t i = 0; i < sizeof(kivoPackageUnits) / sizeof(kivoPackageUnits[0]); ++i)             \
            names[i] = kivoPackageUnits[i].name;                                                             \
        return names;                                                                                        \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) void* kivo_package_export(const char* name) {          \
        for (const auto& unit : kivoPackageUnits)                                                            \
            if (kivo::plugin::registerProcedureName(unit.name) == name)                                      \
                return reinterpret_cast<void*>(unit.procedure);                                              \
        return nullptr;                                                                                      \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) void kivo_package_attach(                              \
        kivo::plugin::IupfApplicationServices* services) {                                                   \
        kivo::plugin::applicationServicesSlot() = services;                                                  \
    }
