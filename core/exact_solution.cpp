/*
 * Puts a plate's solution, a body's solution or a plain function behind one callable, and puts
 * into words why some inputs give no value. ExactSolutionOf picks the solution by body and returns
 * an empty one where it does not apply. Single values go through function_; Nodes goes past it to
 * Profile when a solution object is held, so Checked has to hook both paths.
 */
#include "core/exact_solution.h"

#include <algorithm>
#include <cmath>
#include <string_view>

ExactSolution::ExactSolution(AnalyticSolution solution)
    : analytic_(std::make_shared<const AnalyticSolution>(std::move(solution))) {
    // The lambda holds its own shared pointer rather than this, so it stays valid when the
    // ExactSolution is copied or moved.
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
        // 2500 nodes go as runs of 1024, 1024 and 452; a run whose Profile fails is emptied whole,
        // while the others keep their values.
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
    // Covers single values and the node-by-node loop of Nodes, which both call function_.
    checked.function_ = [function = function_, check](double time, double x) {
        check();
        return function(time, x);
    };
    // Covers the Profile runs, which bypass function_; an earlier check is kept, so repeated calls
    // to Checked add up.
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

std::optional<std::string> ExactNoValueReason(const TInputData& input, double time) {
    // The order matters: inputs are tested before the time and the time before the series, so past
    // this test no row is outside the model.
    if (const std::optional<int> row = ExactOutsideRow(input)) {
        std::string_view label = kRowLabels[static_cast<std::size_t>(*row)];
        if (label.ends_with(':'))
            label.remove_suffix(1);
        return "значение \"" + std::string(label) + "\" выходит за пределы модели";
    }
    if (!(time >= 0 && std::isfinite(time)))
        return "точное решение дается от t = 0";
    if (input.body == Body::Plate)
        return std::nullopt; // the plate's answers at every time from 0 on
    const BodySolution body(input);
    if (!body.Applies())
        return "внутренний радиус R выходит за пределы модели";
    // Depth 0 stands for the whole wall here; a reason is sought below only when it has no value.
    if (body.At(time, 0))
        return std::nullopt;
    const std::string name = input.body == Body::Sphere ? "шара" : "цилиндра";
    const long double H = input.H;
    // The product p * c is formed in long double, so it is not rounded to double first.
    const long double fourier =
        input.Lyambda / (static_cast<long double>(input.p) * input.c) / (H * H) * time;
    static_assert(BodySolution::kMinFourier == 1e-6, "the text names the least Fourier number");
    if (fourier < BodySolution::kMinFourier)
        return "точное решение " + name + " дается от Fo = 1e-6";
    // A wall so far from the centre that its volume leaves the double range.
    return "точное решение " + name + " не сходится за " + std::to_string(BodySolution::kMaxTerms) +
           " членов ряда";
}
