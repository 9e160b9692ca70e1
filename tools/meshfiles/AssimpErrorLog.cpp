#include "tools/meshfiles/AssimpErrorLog.h"

#include <mutex>
#include <string>

#include <assimp/DefaultLogger.hpp>
#include <assimp/Logger.hpp>

namespace MeshFiles {

namespace {
thread_local AssimpErrorLog* collector = nullptr;
}  // namespace

class ErrorCollectingLogger final : public Assimp::Logger {
public:
    ErrorCollectingLogger() : Assimp::Logger(Assimp::Logger::NORMAL) {}
    bool attachStream(Assimp::LogStream*, unsigned int) override { return false; }
    bool detachStream(Assimp::LogStream*, unsigned int) override { return false; }

private:
    void OnDebug(const char*) override {}
    void OnVerboseDebug(const char*) override {}
    void OnInfo(const char*) override {}
    void OnWarn(const char*) override {}
    void OnError(const char* message) override {
        if (collector == nullptr || !collector->first.empty()) return;
        // The OBJ reader also logs, as errors, what gives the surfaces no other shape: a material
        // library that is not at hand or a material it does not define, and faces before the
        // first object statement (they go to a default object).
        std::string lower(message);
        for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        for (const char* harmless : {"material", "no object detected to attach a new mesh instance"}) {
            if (lower.find(harmless) != std::string::npos) return;
        }
        collector->first = message;
    }
};

AssimpErrorLog::AssimpErrorLog() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Owned by the library's logger slot from here on, for the life of the process.
        if (Assimp::DefaultLogger::isNullLogger()) Assimp::DefaultLogger::set(new ErrorCollectingLogger);
    });
    collector = this;
}

AssimpErrorLog::~AssimpErrorLog() { collector = nullptr; }

}  // namespace MeshFiles
