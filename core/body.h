#pragma once

// The body the field is computed in. A plate is what the eleven rows of the
// sheet describe: a layer of thickness H between two fluids. A long cylinder
// or a sphere is a wall of thickness H around an inner radius R (in the unit
// of H, millimetres as labelled): node 0 at r = R faces fluid 1 (inside),
// node N at r = R + H faces fluid 2 (outside). With R = 0 the body is solid:
// node 0 lies on the axis or at the centre, where no fluid acts, and fluid
// 1's values take no part (they are still read and checked).

#include <cstdint>
#include <optional>
#include <string_view>

enum class Body : std::uint8_t { Plate, Cylinder, Sphere };

// "plate", "cylinder", "sphere": the names the command line and the data
// file use.
std::string_view BodyName(Body body);
// The body of one of those names, exactly as written; empty for any other text.
std::optional<Body> BodyNamed(std::string_view name);
// "пластина", "длинный цилиндр", "шар": the names the window and the report use.
std::string_view BodyTitle(Body body);

// The labels of the body and of the inner radius beside the grid, which the
// report repeats before their texts, as it does the rows' labels.
inline constexpr std::string_view kBodyLabel = "Тело:";
inline constexpr std::string_view kRadiusLabel = "R, мм:";

// Where node 0 of a solid body lies, the reason fluid 1 takes no part:
// "узел 0 на оси" (cylinder), "узел 0 в центре" (sphere); empty for a plate.
std::string_view SolidNodeZeroPlace(Body body);

// Whether node 0 lies on the axis or at the centre: a cylinder or sphere
// without a hole.
inline bool IsSolid(Body body, double R) {
    return body != Body::Plate && R == 0;
}
