/*
 * Finds the file of the module holding this code by asking the dynamic loader about one of its own
 * functions.
 */
#include "sharedobject.h"

#include "stlutils.h"

#include <dlfcn.h>

#include <cstdio>

namespace Velmora {

std::string GetDyLibFullPath()
{
    Dl_info info{};
    // The address of this function lies inside its own module, so dladdr names that module's file.
    if (dladdr(reinterpret_cast<const void*>(&GetDyLibFullPath), &info) == 0 || !info.dli_fname)
    {
        std::fputs("dladdr failed\n", stderr);
        return std::string();
    }
    return stlutils::replace_all(info.dli_fname, "/./", "/");
}

} // namespace Velmora
