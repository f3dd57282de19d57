// Stand-in for a relaunched product: writes the path it was started from (as given to execv)
// and then each argument, one per line, into the file named by RELAUNCH_PROBE_OUTPUT.
#include <cstdlib>
#include <fstream>
#include <sys/auxv.h>

int main(int argc, char* argv[])
{
    const char* output = std::getenv("RELAUNCH_PROBE_OUTPUT");
    if (!output)
        return 2;
    std::ofstream out(output);
    out << reinterpret_cast<const char*>(getauxval(AT_EXECFN)) << '\n';
    for (int i = 0; i < argc; ++i)
        out << argv[i] << '\n';
    return out ? 0 : 3;
}
