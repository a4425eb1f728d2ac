#include "frame.h"

namespace quorix {
namespace {

Integer kept[kMostOperands];

}  // namespace

Integer* kept_integers() noexcept { return kept; }

}  // namespace quorix
