/*
 * Keeps one static set of operand integers between calls, shared by all threads.
 */
#include "frame.h"

#include "product.h"

namespace quorix {
namespace {

Integer kept[kMostOperands];

}  // namespace

Integer* kept_integers() noexcept { return kept; }

void forget_kept_state() noexcept {
  // After a failed call release_all has already freed the blocks, so stale limb pointers must go.
  for (Integer& z : kept) z.forget();
  forget_product_tables();
}

void settle_kept_state() noexcept { settle_products(); }

}  // namespace quorix
