#pragma once

// The exact solution as the tables, the summary, the deviation and the plot
// ask for it: one value at a time, or a run of nodes at once.

#include "core/analytic.h"
#include "core/analytic_body.h"
#include "core/sheet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

// The exact temperature at a model time and a depth, or nullopt where the
// exact solution does not apply. An empty one gives no exact values. Made
// from any function (time, x) -> std::optional<double>, asked node by node,
// or by ExactSolutionOf from the plate's own solution, which Nodes asks for a
// whole run of nodes at once.
class ExactSolution {
public:
    using Function = std::function<std::optional<double>(double time, double x)>;

    ExactSolution() = default;
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, ExactSolution> &&
             std::is_constructible_v<Function, F>) ExactSolution(F&& function)
        : function_(std::forward<F>(function)) {}
    explicit ExactSolution(AnalyticSolution solution);
    explicit ExactSolution(BodySolution solution);

    explicit operator bool() const { return static_cast<bool>(function_); }
    std::optional<double> operator()(double time, double x) const { return function_(time, x); }

    // The values at the nodes first .. first + out.size() - 1 of a grid of N
    // intervals on a plate of thickness H (node i at NodeDepth(i, H, N)), at
    // `time`: what the function gives node by node, in order, or the plate's
    // or the body's solution's Profile on its own thickness (empty where that
    // is false).
    void Nodes(double time, double H, std::int32_t N, std::int32_t first,
               std::span<std::optional<double>> out) const;

    // The same solution calling `check` before each value it gives and before
    // each run of up to 1024 nodes Nodes computes at once, for example to
    // stop at a signal (an exception of check passes on); empty if this is.
    ExactSolution Checked(std::function<void()> check) const;

private:
    Function function_;
    std::shared_ptr<const AnalyticSolution> analytic_;
    std::shared_ptr<const BodySolution> body_;
    std::function<void()> check_;
};

// The body's exact solution (the plate's, core/analytic.h, or a cylinder's
// or sphere's, core/analytic_body.h), set up once for these inputs and then
// asked for every node or snapshot; empty where it does not apply to them.
ExactSolution ExactSolutionOf(const TInputData& input);

// The sheet row of the first input that puts the body outside its exact
// solution's model; empty where it applies or where the reason is no row.
std::optional<int> ExactOutsideRow(const TInputData& input);

// Why the exact solution gives no value for these inputs at model time
// `time`, as a short Russian phrase the window can show beside the plot:
//   an input outside the model  значение "alfa1" выходит за пределы модели
//   an inner radius outside it  внутренний радиус R выходит за пределы модели
//   a time before the start     точное решение дается от t = 0
//   a body too early            точное решение шара дается от Fo = 1e-6
// (or of the cylinder: цилиндра); empty where it gives a value at every depth.
std::optional<std::string> ExactNoValueReason(const TInputData& input, double time);
