/*
 * Implements the compare command: it validates the options, loads two meshes into a HostScene,
 * measures them with GetSegmentationMetrics and prints the figures as name,value lines or as one
 * JSON object. Measuring and the optional picture run inside one TBB arena, which is how --threads
 * limits both. While measuring, a callback updates the progress line and passes an interrupt on to
 * the query. Both output formats are written from a single ordered list of figures, whose names
 * and order the help text repeats.
 */
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "MeshQueries/SegmentationMetrics.h"
#include "Platform/Mesh/MStlBase.h"
#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/ComparisonPicture.h"
#include "tools/zorbel/HostScene.h"
#include "tools/zorbel/InputFiles.h"
#include "tools/zorbel/Interruption.h"
#include "tools/zorbel/OptionHelp.h"
#include "tools/zorbel/ProgressLine.h"

namespace Zorbel {

namespace {

// The figure names and their order are promised here to whoever parses the output, so a change to
// the `figures` list in Run has to be made in this text as well. The same goes for the defaults
// quoted below, such as 1,2 for --nsd-tolerance.
std::string Usage() {
    return std::string(
               "usage: zorbel compare [--ie N] [--tolerance T] [--samples-per-area S] [--nsd-tolerance T[,T...]]\n"
               "                      [--b-to-a FILE] [--threads N] [--json] [--png FILE] A.stl B.stl\n"
               "\n"
               "Compares the surfaces of two meshes and prints one name,value line per figure (values with\n"
               "%.17g, in the meshes' length unit), in this order:\n"
               "  hausdorff_lower, hausdorff_upper        the symmetric Hausdorff distance lies between these\n"
               "  hausdorff_ab_lower, hausdorff_ab_upper  the same for the directed distance from A to B: the\n"
               "                                          largest distance of a point of A to B\n"
               "  hausdorff_ba_lower, hausdorff_ba_upper  ... from B to A\n"
               "  witness_ab_x, witness_ab_y, witness_ab_z  the point of A whose distance to B is\n"
               "                                          hausdorff_ab_lower\n"
               "  witness_ba_x, witness_ba_y, witness_ba_z  the point of B whose distance to A is\n"
               "                                          hausdorff_ba_lower\n"
               "  mean_ab, mean_ba, mean_symmetric        area-weighted mean distance from A to B, from B to A,\n"
               "                                          and over both surfaces together\n"
               "  rms_ab, rms_ba                          root mean square distance\n"
               "  median_ab, median_ba, p95_ab, p95_ba    distance below which half (95%) of the area lies\n"
               "  hd95_pooled                             95th percentile of both directions' distances pooled:\n"
               "                                          the distance below which 95% of the area of A and B\n"
               "                                          together lies (each point of A at its distance to B,\n"
               "                                          each point of B at its distance to A)\n"
               "  hd95_max                                the larger directed one, max(p95_ab, p95_ba)\n"
               "  masd                                    mean average surface distance, (mean_ab + mean_ba) / 2\n"
               "                                          (mean_symmetric weighs each mean by its surface's area)\n"
               "  nsd_T                                   for each --nsd-tolerance T (named as given): the\n"
               "                                          normalised surface distance, (area of A within T of B\n"
               "                                          + area of B within T of A) / (area of A + area of B)\n"
               "The upper bounds are proven; each lower bound is the distance of its witness. The statistics\n"
               "and the figures after them come from a deterministic sampling of each surface, spread evenly\n"
               "by area: an area within T is the area of the samples within T, off by at most the area of the\n"
               "samples' cells that the curve at distance T crosses (about that curve's length times the\n"
               "spacing sqrt(area / samples)). The result does not depend on the number of threads. A\n"
               "triangle of one mesh with the same integer corners as a triangle of the other lies in it and\n"
               "counts as at distance exactly 0: a mesh compared with itself gives 0 for every distance.\n"
               "\n") +
           OptionList({{"--tolerance T",
                        "largest gap between the lower and upper Hausdorff bounds; default\n"
                        "1e-4 of the diagonal of the box around both meshes; a tolerance\n"
                        "below the bracket's rounding allowance (about 5e-7 of that\n"
                        "diagonal) is raised to it"},
                       {"--samples-per-area S",
                        "samples per square length unit for the statistics; 0, the default,\n"
                        "takes a million samples over each surface"},
                       {"--b-to-a FILE",
                        "where B stands in A's frame: a 4x4 matrix in row order (16 numbers\n"
                        "separated by white space and/or commas, the last row 0 0 0 1) taking\n"
                        "B's coordinates to A's; the rotation must be orthonormal with\n"
                        "determinant +1 within 1e-9. Every figure and witness is then in A's\n"
                        "frame, and the upper bounds cover the rounding of the motion too"},
                       {"--nsd-tolerance T[,T...]",
                        "tolerances of the normalised surface distance, in length units,\n"
                        "comma-separated, each 0 or more; default 1,2"},
                       kThreadsHelp,
                       {"--json", "print one JSON object with the same names as keys instead"},
                       {"--png FILE",
                        "also draw A coloured by its distance to B (front, side and top views,\n"
                        "a colour bar in length units) with the A-to-B witness marked"},
                       kIeHelp,
                       {"A.stl B.stl", "the two mesh files: STL (binary or ASCII), PLY, OBJ or OFF"}}) +
           "\n"
           "While it runs longer than a second, a progress line appears on standard error when that is a\n"
           "terminal. A file that cannot be read, a mesh without triangles, or a --b-to-a matrix that is not\n"
           "a rigid motion, is an error (exit 1).\n";
}

// The tolerances of --nsd-tolerance into `tolerances`; returns them as written, for the names.
std::vector<std::string> NsdTolerances(const std::string& list, std::vector<double>& tolerances) {
    // The names and `tolerances` grow together, one entry each per item, so that index i means the
    // same tolerance in both. Run relies on this when it pairs names with results.
    std::vector<std::string> names;
    tolerances.clear();
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = list.find(',', from);
        std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        // Spaces are removed from the item itself, not just skipped in parsing, because the text
        // becomes part of a figure's name: "1, 2" yields nsd_1 and nsd_2.
        std::erase(item, ' ');
        // An empty item becomes -1 so that it fails the range test below and gets the same
        // message. This covers "1,,2", a trailing comma and an empty list.
        const double t = item.empty() ? -1.0 : ParseDouble(item, "--nsd-tolerance");
        // Written as a negated comparison because ParseDouble accepts "nan", for which t >= 0.0 is
        // false; `t < 0.0` would let it through. The second test rejects infinity.
        if (!(t >= 0.0) || !std::isfinite(t))
            throw UsageError("--nsd-tolerance takes comma-separated numbers of 0 or more");
        // Duplicates are found by text, not by value, since it is equal names that would clash in
        // the output. "1" and "1.0" are therefore both accepted and give two figures, nsd_1 and
        // nsd_1.0.
        for (const std::string& before : names)
            if (before == item) throw UsageError("--nsd-tolerance names " + item + " twice");
        names.push_back(item);
        tolerances.push_back(t);
        if (comma == std::string::npos) return names;
        from = comma + 1;
    }
}

// The switch has no default case, so a compiler that warns about unhandled enumerators can point
// here when a stage is added. The empty string after it covers a value outside the enumeration.
const char* StageName(MeshQueries::ComparisonStage stage) {
    switch (stage) {
        case MeshQueries::ComparisonStage::HausdorffAB: return "Hausdorff A to B";
        case MeshQueries::ComparisonStage::HausdorffBA: return "Hausdorff B to A";
        case MeshQueries::ComparisonStage::StatisticsAB: return "statistics A to B";
        case MeshQueries::ComparisonStage::StatisticsBA: return "statistics B to A";
    }
    return "";
}

// The option values and the number of files are checked before any file is opened, so a mistyped
// option fails at once instead of after loading large meshes. The --b-to-a file is read next,
// still ahead of the meshes. Errors leave as exceptions; the only status returned here is 0.
int Run(const Arguments& arguments) {
    const ParsedArguments parsed =
        ParseArguments(arguments,
                       {"--ie", "--tolerance", "--samples-per-area", "--nsd-tolerance", "--threads", "--png", "--b-to-a"},
                       {"--json"});
    const std::int32_t ie = IeOption(parsed);
    MeshQueries::SegmentationMetricsOptions metricsOptions;
    // A reference into `metricsOptions`, not a copy: what is set through `options` below reaches
    // GetSegmentationMetrics as part of that struct.
    MeshQueries::SurfaceComparisonOptions& options = metricsOptions.comparison;
    // The default passes through the same parser as a given list, so it fills the names and the
    // tolerances alike.
    const std::vector<std::string> nsdNames = NsdTolerances(parsed.Value("--nsd-tolerance").value_or("1,2"),
                                                            metricsOptions.nsdTolerances);
    if (const auto t = parsed.Value("--tolerance")) {
        options.tolerance = ParseDouble(*t, "--tolerance");
        // Zero is refused here, whereas --samples-per-area accepts it as the request for its
        // default sampling. As above, the negated comparison also catches NaN.
        if (!(options.tolerance > 0.0) || !std::isfinite(options.tolerance))
            throw UsageError("--tolerance must be a positive number");
    }
    if (const auto s = parsed.Value("--samples-per-area")) {
        options.samplesPerArea = ParseDouble(*s, "--samples-per-area");
        if (!(options.samplesPerArea >= 0.0) || !std::isfinite(options.samplesPerArea))
            throw UsageError("--samples-per-area must be a number of 0 or more");
    }
    // Without --threads the arena gets TBB's default concurrency for this machine.
    const int threads = ThreadsOption(parsed).value_or(tbb::info::default_concurrency());
    if (parsed.positional.size() != 2) throw UsageError("compare takes exactly two mesh files, A and B");
    if (const auto file = parsed.Value("--b-to-a")) options.bToA = ReadRigidTransformFile(*file);

    // The meshes are reached through this scene until the picture is written, so it is declared
    // outside the measuring block and lives to the end of the function.
    HostScene scene(ie);
    MeshQueries::SegmentationMetrics metrics;
    tbb::task_arena arena(threads);
    {
        // The block limits the life of the progress line to loading and measuring, so it is gone
        // before the figures are printed.
        ProgressLine progress("zorbel compare: ");
        // The loading order matters: Meshes()[0] is taken as A and Meshes()[1] as B below, and
        // swapping them would swap every _ab and _ba figure.
        for (const std::string& path : parsed.positional) {
            progress.Set("reading " + path);
            const MStlBase* mesh = scene.LoadMesh(path).GetMesh();
            // Stops here with a message naming the file, as there would be no surface to measure
            // distances on.
            if (mesh->GetProperties().GetNumTriangles() == 0) throw FileError(path + ": the mesh has no triangles");
        }
        progress.Set("building the triangle trees");
        // The callback holds a reference to `progress` and so must not be called once this block
        // has ended. After the block only options.bToA is still used.
        options.progress = [&](MeshQueries::ComparisonStage stage, const MeshQueries::HausdorffProgress& p) {
            std::string text = StageName(stage);
            // Until a first point has been measured there are no bounds worth showing, and the
            // line carries the stage name alone.
            if (p.measuredPoints > 0) {
                char figures[160];
                std::snprintf(figures, sizeof figures, ": between %.6g and %.6g, %llu pieces open, %llu points", p.lower,
                              p.upper, static_cast<unsigned long long>(p.openPieces),
                              static_cast<unsigned long long>(p.measuredPoints));
                text += figures;
            }
            progress.Set(std::move(text));
            // The return value carries the answer to Ctrl-C back to the query, so an interrupt is
            // noticed each time progress is reported.
            return AnswerToInterrupt();
        };
        const NoxMesh::StlBase::Handle::StlConstHandle a(scene.Meshes()[0]->GetMesh()), b(scene.Meshes()[1]->GetMesh());
        // Parallel work started inside execute stays within the arena's thread limit; called
        // outside it, the query would not be held to --threads. The lambda's result is handed back
        // through execute.
        metrics = arena.execute([&] { return MeshQueries::GetSegmentationMetrics(a, b, metricsOptions); });
    }
    const MeshQueries::SurfaceComparison& c = metrics.comparison;
    // The handles of the same names above ended with the block, so they are made again for the
    // picture.
    const NoxMesh::StlBase::Handle::StlConstHandle a(scene.Meshes()[0]->GetMesh()), b(scene.Meshes()[1]->GetMesh());

    // Both output formats walk this list in order. A figure added here appears in the text and the
    // JSON output without further change, but still needs its line in the help text.
    std::vector<std::pair<std::string, double>> figures = {
        {"hausdorff_lower", c.hausdorff.lower},       {"hausdorff_upper", c.hausdorff.upper},
        {"hausdorff_ab_lower", c.hausdorff.ab.lower}, {"hausdorff_ab_upper", c.hausdorff.ab.upper},
        {"hausdorff_ba_lower", c.hausdorff.ba.lower}, {"hausdorff_ba_upper", c.hausdorff.ba.upper},
        {"witness_ab_x", c.hausdorff.ab.witness[0]},  {"witness_ab_y", c.hausdorff.ab.witness[1]},
        {"witness_ab_z", c.hausdorff.ab.witness[2]},  {"witness_ba_x", c.hausdorff.ba.witness[0]},
        {"witness_ba_y", c.hausdorff.ba.witness[1]},  {"witness_ba_z", c.hausdorff.ba.witness[2]},
        {"mean_ab", c.ab.mean},                       {"mean_ba", c.ba.mean},
        {"mean_symmetric", c.meanSymmetric},          {"rms_ab", c.ab.rms},
        {"rms_ba", c.ba.rms},                         {"median_ab", c.ab.median},
        {"median_ba", c.ba.median},                   {"p95_ab", c.ab.p95},
        {"p95_ba", c.ba.p95},                         {"hd95_pooled", metrics.hd95Pooled},
        {"hd95_max", metrics.hd95Max},                {"masd", metrics.masd},
    };
    // nsd[i] belongs to nsdNames[i], because NsdTolerances filled the names and the tolerances in
    // the same order. With the default list this appends nsd_1 and nsd_2.
    for (std::size_t i = 0; i < nsdNames.size(); ++i) figures.push_back({"nsd_" + nsdNames[i], metrics.nsd[i]});
    if (parsed.Has("--json")) {
        std::printf("{");
        // The separator is written before each entry except the first, which leaves no trailing
        // comma, something JSON does not allow. Seventeen significant digits are enough to read
        // back the same double.
        for (std::size_t i = 0; i < figures.size(); ++i)
            std::printf("%s\"%s\":%.17g", i == 0 ? "" : ",", figures[i].first.c_str(), figures[i].second);
        std::printf("}\n");
    } else {
        for (const auto& [name, value] : figures) std::printf("%s,%.17g\n", name.c_str(), value);
    }

    if (const auto png = parsed.Value("--png")) {
        // Drawing comes after the figures are written, so a picture that fails does not cost the
        // user the numbers. It runs in the same arena to respect --threads, and needs options.bToA
        // because the distances are computed anew for the vertices of A.
        arena.execute([&] { WriteComparisonPicture(*png, a, b, c, parsed.positional[0], parsed.positional[1], options.bToA); });
    }
    return 0;
}

}  // namespace

// The final `true` is stopsOnInterrupt, which fits the progress callback in Run that answers
// interrupts.
const Command kCompareCommand{"compare", &Usage, &Run, true};

}  // namespace Zorbel
