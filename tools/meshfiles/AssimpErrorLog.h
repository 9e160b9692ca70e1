#pragma once
// The errors that the Open Asset Import Library reports only to its log.
//
// Some of its readers mend a file they find wrong instead of refusing it: the OFF reader clamps a
// face's vertex index that is out of range, drops faces without indices, and tells only its log.
// A mesh read that way is not the file's mesh, so the import treats every error it logs as a
// reason to refuse the file, but for the OBJ reader's notes on materials and objects, which change
// no shape.

#include <string>

namespace MeshFiles {

// Collects the errors the library logs on this thread while it lives. The first one installs, once
// per process, a logger that hands errors to the collector of the logging thread (and drops
// everything else); a logger that the process installed itself is left as it is, and then nothing
// is collected. Collectors do not nest.
class AssimpErrorLog {
public:
    AssimpErrorLog();
    ~AssimpErrorLog();
    AssimpErrorLog(const AssimpErrorLog&) = delete;
    AssimpErrorLog& operator=(const AssimpErrorLog&) = delete;

    // The first error logged since construction (the harmless notes left out), or empty.
    const std::string& FirstError() const { return first; }

private:
    friend class ErrorCollectingLogger;
    std::string first;
};

}  // namespace MeshFiles
