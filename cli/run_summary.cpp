/*
 * Condenses a finished run into one CSV row. SummariseRun walks the nodes once, taking both the
 * largest deviation and the three exact values from that pass, and SummaryRow formats the result.
 * Its order of fields must match the text in SummaryHeader; nothing checks this, so change both
 * together.
 */
#include "cli/run_summary.h"

#include "core/analytic_deviation.h"
#include "core/history.h"

namespace {

std::string Field(const std::optional<double>& value) {
    return value ? CsvNumber(*value) : std::string();
}

} // namespace

RunSummary SummariseRun(const TInputData& input, std::span<const double> T, double time,
                        std::int64_t steps, const ExactSolution& exact) {
    RunSummary summary;
    summary.input = input;
    summary.time = time;
    summary.steps = steps;
    const HistorySample sample = SampleOf(time, T);
    summary.T0 = sample.T0;
    summary.Tmid = sample.Tmid;
    summary.TN = sample.TN;

    // T must hold at least one value, since size() - 1 wraps on an empty span.
    const auto N = static_cast<std::int32_t>(T.size() - 1);
    const std::int32_t middle = MiddleNode(N);
    // Every node, the exact values a run of nodes at a time as the profile
    // table asks for them; the faces' and the middle's are kept on the way.
    const auto deviation =
        LargestDeviation(T, input.H, time, exact, N, [&](std::int32_t i, const auto& value) {
            // Separate tests, not a chain: with N = 1 the middle N / 2 is node 0 too, which then
            // fills both fields.
            if (i == 0)
                summary.exact0 = value;
            if (i == middle)
                summary.exactMid = value;
            if (i == N)
                summary.exactN = value;
        });
    if (deviation)
        summary.maxDeviation = deviation->value;
    return summary;
}

std::string SummaryHeader() {
    return "Tn,Tf1,Tf2,alfa1,alfa2,H,p,c,Lyambda,t1,N,time,steps,T_0,T_mid,T_N,"
           "T_exact_0,T_exact_mid,T_exact_N,max_abs_dev_all_nodes,body,R\n";
}

std::string SummaryRow(const RunSummary& s) {
    const TInputData& in = s.input;
    std::string row;
    for (const double value :
         {in.Tn, in.Tf1, in.Tf2, in.alfa1, in.alfa2, in.H, in.p, in.c, in.Lyambda, in.t1}) {
        row += CsvNumber(value) + ',';
    }
    // The ten inputs above each end with a comma; from here on the comma goes before each further
    // field, so none trails the row.
    row += std::to_string(in.N) + ',' + CsvNumber(s.time) + ',' + std::to_string(s.steps);
    for (const double value : {s.T0, s.Tmid, s.TN}) {
        row += ',' + CsvNumber(value);
    }
    for (const auto& value : {s.exact0, s.exactMid, s.exactN, s.maxDeviation}) {
        row += ',' + Field(value);
    }
    row += ',';
    row += BodyName(in.body);
    row += ',' + CsvNumber(in.R);
    return row + '\n';
}
