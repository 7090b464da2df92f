// A packed file as a peer sent it, unpacked under a small cap: damaged and oversized streams
// are refused and leave no file behind.
#include "transfer/gzip_pack.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvo::peer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // In $TMPDIR, which the fuzz smoke points into the build tree; the folder goes when the run
    // ends as libFuzzer ends it (exit, after the time or the runs it was given).
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvo-unpack-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        static const std::string made = pattern;
        std::atexit([] { ::rmdir(made.c_str()); });
        return pattern;
    }();
    const std::string packed = folder + "/in.BVZ";
    const std::string target = folder + "/in";
    if (FILE* f = std::fopen(packed.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const PackResult result = UnpackFile(packed, target, 1 << 20);
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists != (result == PackResult::Done) || (exists && st.st_size > (1 << 20)))
        std::abort();
    ::unlink(target.c_str());
    ::unlink(packed.c_str());
    return 0;
}
