#pragma once
/// @file
/// Progress callbacks of the calls that may run for a while: what they are told, and how they ask
/// the call to stop.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace MeshQueries {

/// What a progress callback answers.
enum class ProgressAnswer : std::uint8_t {
    Continue,  ///< go on
    Stop,      ///< end the call as soon as it can: it then throws OperationCancelled
};

/// A progress callback taking `Report...`. Made from anything callable with them that returns
/// ProgressAnswer, which then decides, or returns nothing (a plain observer), which always
/// continues. Empty by default. Copies share nothing but the callable's own copies.
template <class... Report>
class ProgressCallback {
public:
    /// No callback.
    ProgressCallback() = default;
    /// No callback.
    ProgressCallback(std::nullptr_t) noexcept {}  // NOLINT: converting, like std::function's
    /// Calls `callback`; an empty std::function or a null function pointer gives no callback. A
    /// callable that returns anything but ProgressAnswer or nothing is refused at compile time.
    template <class Callback>
        requires(!std::same_as<std::remove_cvref_t<Callback>, ProgressCallback> &&
                 std::invocable<std::remove_cvref_t<Callback>&, Report...> &&
                 (std::same_as<std::invoke_result_t<std::remove_cvref_t<Callback>&, Report...>, ProgressAnswer> ||
                  std::is_void_v<std::invoke_result_t<std::remove_cvref_t<Callback>&, Report...>>))
    ProgressCallback(Callback&& callback)  // NOLINT: converting, like std::function's
        : call(Wrap(std::forward<Callback>(callback))) {}

    /// Whether there is a callback.
    explicit operator bool() const noexcept { return static_cast<bool>(call); }
    /// Calls it (precondition: there is one) and gives its answer.
    ProgressAnswer operator()(Report... report) const { return call(std::forward<Report>(report)...); }

private:
    template <class T>
    struct IsFunction : std::false_type {};
    template <class R, class... A>
    struct IsFunction<std::function<R(A...)>> : std::true_type {};

    template <class Callback>
    static std::function<ProgressAnswer(Report...)> Wrap(Callback&& callback) {
        using Stored = std::remove_cvref_t<Callback>;
        if constexpr (IsFunction<Stored>::value || std::is_pointer_v<Stored>) {
            if (!callback) return {};
        }
        if constexpr (std::same_as<std::invoke_result_t<Stored&, Report...>, ProgressAnswer>) {
            return std::function<ProgressAnswer(Report...)>(std::forward<Callback>(callback));
        } else {
            return [observer = Stored(std::forward<Callback>(callback))](Report... report) mutable {
                std::invoke(observer, std::forward<Report>(report)...);
                return ProgressAnswer::Continue;
            };
        }
    }

    std::function<ProgressAnswer(Report...)> call;
};

/// How far a batch query (or the sampling of a surface) has come.
struct BatchProgress {
    std::uint64_t done;   ///< parts answered so far: points of a batch, triangles of a sampled surface
    std::uint64_t total;  ///< parts in all; done / total is the share done
};

/// The progress callback of the batch queries and of GetSurfaceDistanceStatistics: called on the
/// calling thread, from time to time while the call runs (also while a first build of the mesh's
/// records runs on that thread), never concurrently with itself. It must not change the meshes.
/// ProgressAnswer::Stop ends the call with OperationCancelled; an exception it throws ends the call
/// and leaves it.
using BatchProgressCallback = ProgressCallback<const BatchProgress&>;

}  // namespace MeshQueries
