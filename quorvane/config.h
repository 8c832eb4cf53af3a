// The settings New builds a logger from.
#pragma once

#include "quorvane/color.h"
#include "quorvane/level.h"
#include "quorvane/quorvane.h"
#include "quorvane/writer.h"

#include <memory>
#include <vector>

namespace quorvane {

struct config {
    level minimum = level::info;
    bool colors = true;
    std::vector<std::shared_ptr<writer>> writers{standardOutput()};
    styleTable fieldStyles;
    styleTable lineStyles = defaultLineStyles();
    std::vector<std::shared_ptr<Sink>> sinks;
};

}  // namespace quorvane
