/*
 * Opens the drawing library at run time and hands out one shared table of its function pointers.
 * The first call to cairo_library runs load, which fills the table or records why it could not,
 * and later calls return that same result.
 */
#include "web/cairo_library.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>

namespace velmora::web {
namespace {

constexpr const char* CAIRO_FILE = "libcairo.so.2";

struct Loaded {
    std::optional<CairoLibrary> library;
    std::string why_not;
};

Loaded load()
{
    Loaded loaded;
    void* handle = ::dlopen(CAIRO_FILE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        loaded.why_not = error ? error : std::string("cannot load ") + CAIRO_FILE;
        return loaded;
    }
    CairoLibrary library;
// The first missing function ends the load while the table is still a local copy, so callers get
// null and never a half-filled table.
#define VELMORA_CAIRO_FIND(name)                                                                         \
    library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, "cairo_" #name));           \
    if (library.name == nullptr) {                                                                       \
        loaded.why_not = "cairo_" #name " not found in the drawing library";                            \
        return loaded;                                                                                   \
    }
    VELMORA_CAIRO_FUNCTIONS(VELMORA_CAIRO_FIND)
#undef VELMORA_CAIRO_FIND
    loaded.library = library;  // the handle stays open for the program's life
    return loaded;
}

}  // namespace

const CairoLibrary* cairo_library(std::string* why_not)
{
    // A static local is initialised once, even when threads race here; a failed load is kept too
    // and not tried again.
    static const Loaded loaded = load();
    if (why_not) *why_not = loaded.why_not;
    return loaded.library ? &*loaded.library : nullptr;
}

}  // namespace velmora::web
