// The library as a guest in its host's process: a large build leaves no thread behind but oneTBB's
// own workers, and a child the host forks can build trees of its own. A program of its own: it
// counts the threads of its process.

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "MeshQueries/ClosestPoint.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/StlHandle.h"
#include "tests/reliability/TestMeshes.h"

namespace {

using NoxMesh::StlBase::Handle::StlConstHandle;

// The ids of the threads of this process.
std::set<long> ThreadsOfProcess() {
    std::set<long> ids;
    DIR* const tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        ADD_FAILURE() << "cannot read /proc/self/task";
        return ids;
    }
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.') ids.insert(std::strtol(entry->d_name, nullptr, 10));
    }
    ::closedir(tasks);
    return ids;
}

// The ids of every thread of the default arena, this one and oneTBB's workers: a loop of one
// iteration per thread whose iterations wait for each other, so that each runs on a thread of its
// own and every worker is started. Fails when the workers do not all come within a minute.
std::set<long> ThreadsOfDefaultArena() {
    const int threads = tbb::this_task_arena::max_concurrency();
    std::mutex mutex;
    std::set<long> ids;
    std::atomic<int> arrived{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    tbb::parallel_for(
        tbb::blocked_range<int>(0, threads, 1),
        [&](const tbb::blocked_range<int>&) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                ids.insert(static_cast<long>(::syscall(SYS_gettid)));
            }
            ++arrived;
            while (arrived.load() < threads && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        },
        tbb::simple_partitioner());
    EXPECT_EQ(static_cast<int>(ids.size()), threads) << "not every thread of the default arena took part";
    return ids;
}

// A height field of 2 × `cells` × `cells` triangles over four surfaces.
std::unique_ptr<MStlBase> Grid(int cells) {
    ozbl_test::GridShape shape;
    shape.cols = cells;
    shape.rows = cells;
    shape.surfaces = 4;
    return ozbl_test::MakeGridMesh(shape);
}

// The answer for one point above the middle of a Grid, which builds the mesh's tree on first use.
std::optional<MeshQueries::ClosestPoint> QueryMiddle(const MStlBase& mesh, int cells) {
    const float middle = static_cast<float>(cells) / 2.0f + 0.3f;
    return MeshQueries::FindClosestPoint(StlConstHandle(&mesh), std::array<float, 3>{middle, middle, 7.5f}, 1e6);
}

// A parallel build large enough for the largest working buffers (2M triangles, boxes and partition
// memory of well over 32 MB each) starts no thread: afterwards the process has the threads it had
// with oneTBB's workers started, and no other.
TEST(HostProcess, LargeBuildLeavesOnlyTbbWorkers) {
    if (tbb::this_task_arena::max_concurrency() < 2) GTEST_SKIP() << "one thread: builds run serially";
    const std::set<long> arena = ThreadsOfDefaultArena();
    const std::set<long> before = ThreadsOfProcess();
    for (long id : arena) EXPECT_EQ(before.count(id), 1u) << "thread " << id << " of the arena is not listed";

    constexpr int kCells = 1000;
    const auto mesh = Grid(kCells);
    ASSERT_EQ(mesh->GetNumberOfTriangles(), 2u * kCells * kCells);
    ASSERT_TRUE(QueryMiddle(*mesh, kCells).has_value());

    const std::set<long> after = ThreadsOfProcess();
    std::string started;
    for (long id : after) {
        if (before.count(id) == 0) started += " " + std::to_string(id);
    }
    EXPECT_TRUE(started.empty()) << "threads started by the build:" << started << " (" << arena.size() - 1
                                 << " oneTBB workers, " << before.size() << " threads before, " << after.size()
                                 << " after)";
}

// After a large parallel build in this process, a forked child builds two trees of a million
// triangles on its own, one after the other, answers as this process does, and exits with no thread
// but its own. The child gets two minutes; one that is still running then is killed and the test
// fails.
TEST(HostProcess, ForkedChildBuildsLargeTreesAndExits) {
    constexpr int kCells = 708;  // 1,002,528 triangles
    const auto built = Grid(kCells);
    const std::array<std::unique_ptr<MStlBase>, 2> fresh = {Grid(kCells), Grid(kCells)};
    const std::optional<MeshQueries::ClosestPoint> expected = QueryMiddle(*built, kCells);
    ASSERT_TRUE(expected.has_value());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        // Leaves through _exit only: no destructors, no test framework in the child.
        int status = 0;
        try {
            for (const auto& mesh : fresh) {
                const std::optional<MeshQueries::ClosestPoint> answer = QueryMiddle(*mesh, kCells);
                if (!answer) status = 1;
                else if (answer->distance != expected->distance || answer->triangle != expected->triangle ||
                         answer->point != expected->point)
                    status = 2;
            }
            if (status == 0 && ThreadsOfProcess().size() != 1) status = 3;
        } catch (...) {
            status = 4;
        }
        ::_exit(status);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the forked child did not finish its build within two minutes";
    }
    ASSERT_EQ(done, child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no answer, 2: a different answer, 3: threads left, 4: an exception";
}

}  // namespace
