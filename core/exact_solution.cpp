#include "core/exact_solution.h"

#include <algorithm>

ExactSolution::ExactSolution(AnalyticSolution solution)
    : analytic_(std::make_shared<const AnalyticSolution>(std::move(solution))) {
    function_ = [analytic = analytic_](double time, double x) { return analytic->At(time, x); };
}

ExactSolution::ExactSolution(BodySolution solution)
    : body_(std::make_shared<const BodySolution>(std::move(solution))) {
    function_ = [body = body_](double time, double x) { return body->At(time, x); };
}

void ExactSolution::Nodes(double time, double H, std::int32_t N, std::int32_t first,
                          std::span<std::optional<double>> out) const {
    if (analytic_ || body_) {
        // A run of 1024 values on the stack at a time.
        constexpr std::size_t kRun = 1024;
        double values[kRun];
        for (std::size_t done = 0; done < out.size(); done += kRun) {
            const std::size_t count = std::min(kRun, out.size() - done);
            const auto from = static_cast<std::int32_t>(first + static_cast<std::int64_t>(done));
            if (check_)
                check_();
            const std::span<double> run(values, count);
            if (analytic_ ? analytic_->Profile(time, N, from, run)
                          : body_->Profile(time, N, from, run)) {
                std::copy_n(values, count, out.begin() + static_cast<std::ptrdiff_t>(done));
            } else {
                std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(done), count, std::nullopt);
            }
        }
        return;
    }
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = function_(time, NodeDepth(first + static_cast<std::int32_t>(k), H, N));
}

ExactSolution ExactSolution::Checked(std::function<void()> check) const {
    if (!function_)
        return {};
    ExactSolution checked = *this;
    checked.function_ = [function = function_, check](double time, double x) {
        check();
        return function(time, x);
    };
    checked.check_ = [previous = check_, check] {
        if (previous)
            previous();
        check();
    };
    return checked;
}

ExactSolution ExactSolutionOf(const TInputData& input) {
    if (input.body != Body::Plate) {
        BodySolution body(input);
        if (!body.Applies())
            return {};
        return ExactSolution(std::move(body));
    }
    AnalyticSolution solution(input);
    if (!solution.Applies())
        return {};
    return ExactSolution(std::move(solution));
}

std::optional<int> ExactOutsideRow(const TInputData& input) {
    if (input.body != Body::Plate)
        return BodySolution(input).OutsideRow();
    return AnalyticSolution(input).OutsideRow();
}
