/*
 * Gives each Body its texts through switches that share one fallback, the plate, and reads a name
 * back by comparing it with what BodyName writes, so both directions agree by construction.
 */
#include "core/body.h"

std::string_view BodyName(Body body) {
    switch (body) {
    case Body::Cylinder:
        return "cylinder";
    case Body::Sphere:
        return "sphere";
    case Body::Plate:
        break;
    }
    return "plate";
}

std::optional<Body> BodyNamed(std::string_view name) {
    // A body left out of this list could be named but never read back.
    for (Body body : {Body::Plate, Body::Cylinder, Body::Sphere})
        if (name == BodyName(body))
            return body;
    return std::nullopt;
}

std::string_view BodyTitle(Body body) {
    switch (body) {
    case Body::Cylinder:
        return "длинный цилиндр";
    case Body::Sphere:
        return "шар";
    case Body::Plate:
        break;
    }
    return "пластина";
}

std::string_view SolidNodeZeroPlace(Body body) {
    switch (body) {
    case Body::Cylinder:
        return "узел 0 на оси";
    case Body::Sphere:
        return "узел 0 в центре";
    case Body::Plate:
        break;
    }
    return {};
}
