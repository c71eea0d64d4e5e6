// The table of operators, looked up by name.
#include <algorithm>

#include "nn/ops/ops.hpp"

namespace nn::detail {

// Collects the operator definitions into one vector on the first call to registry(), sorts it by
// name and keeps it unchanged for later calls. find_op() depends on that sort for its binary
// search and returns a pointer into the vector, so callers don't own the result. op_names() copies
// the names out in sorted order, not list order.
static const std::vector<OpDef>& registry() {
  static const std::vector<OpDef> ops = [] {
    std::vector<OpDef> v{
        op_add(),
        op_average_pool(),
        op_batch_normalization(),
        op_cast(),
        op_clip(),
        op_concat(),
        op_conv(),
        op_conv_transpose(),
        op_conv_transpose_pair(),
        op_div(),
        op_dropout(),
        op_flatten(),
        op_gather(),
        op_global_average_pool(),
        op_hard_sigmoid(),
        op_identity(),
        op_log_softmax(),
        op_matmul(),
        op_max_pool(),
        op_mul(),
        op_pow(),
        op_reduce_mean(),
        op_relu(),
        op_reshape(),
        op_resize(),
        op_scale_add(),
        op_scale_concat(),
        op_shape(),
        op_sigmoid(),
        op_slice(),
        op_softmax(),
        op_sqrt(),
        op_squeeze(),
        op_sub(),
        op_transpose(),
        op_unsqueeze(),
    };
    std::sort(v.begin(), v.end(), [](const OpDef& a, const OpDef& b) { return a.name < b.name; });
    return v;
  }();
  return ops;
}

const OpDef* find_op(const std::string& name) {
  const auto& r = registry();
  auto it = std::lower_bound(r.begin(), r.end(), name, [](const OpDef& d, const std::string& n) { return d.name < n; });
  // The search stops at the first name not less than the wanted one, so an unknown name yields its
  // successor or the end; both must become null.
  return it != r.end() && it->name == name ? &*it : nullptr;
}

std::vector<std::string> op_names() {
  std::vector<std::string> names;
  for (const auto& d : registry()) names.push_back(d.name);
  return names;
}

}  // namespace nn::detail
