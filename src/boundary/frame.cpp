#include "frame.h"

namespace quorix {
namespace {

Integer kept[kMostOperands];

}  // namespace

Integer* kept_integers() noexcept { return kept; }

void forget_kept_integers() noexcept {
  for (Integer& z : kept) z.forget();
}

}  // namespace quorix
