// Loading and validation, declared shapes and concurrent runs.
#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>

#include <thread>

#include "nn/nn.hpp"

namespace {

// A model y = Relu(x + c) with x [batch, 4] and c a 4-element initializer.
onnx::ModelProto small_model() {
  onnx::ModelProto m;
  m.set_ir_version(7);
  auto* op = m.add_opset_import();
  op->set_domain("");
  op->set_version(13);
  auto* g = m.mutable_graph();
  g->set_name("small");
  // The first dimension of x has only a name, so a plan may choose it freely. The second is fixed
  // at 4, which is why planning for [2, 5] is refused later.
  auto* in = g->add_input();
  in->set_name("x");
  auto* tt = in->mutable_type()->mutable_tensor_type();
  tt->set_elem_type(onnx::TensorProto::FLOAT);
  tt->mutable_shape()->add_dim()->set_dim_param("batch");
  tt->mutable_shape()->add_dim()->set_dim_value(4);
  auto* c = g->add_initializer();
  c->set_name("c");
  c->set_data_type(onnx::TensorProto::FLOAT);
  c->add_dims(4);
  // The alternating signs let the Relu be seen at work: a row of ones becomes 2, -1, 4, -3 after
  // the Add and 2, 0, 4, 0 after the Relu.
  for (float v : {1.0f, -2.0f, 3.0f, -4.0f}) c->add_float_data(v);
  auto* add = g->add_node();
  add->set_op_type("Add");
  add->add_input("x");
  add->add_input("c");
  add->add_output("s");
  auto* relu = g->add_node();
  relu->set_op_type("Relu");
  relu->add_input("s");
  relu->add_output("y");
  g->add_output()->set_name("y");
  return m;
}

// A model y = op(x, k) with x [2, 4] and k an int64 initializer holding `values`.
onnx::ModelProto op_with_constant(const char* op_type, const std::vector<int64_t>& values) {
  // Only the opset, the input x and the output y of the small model are kept; its initializer and
  // both nodes are replaced below.
  onnx::ModelProto m = small_model();
  auto* g = m.mutable_graph();
  // A dimension holds either a name or a value, so setting 2 here also drops the name "batch" and
  // makes x fully fixed.
  g->mutable_input(0)->mutable_type()->mutable_tensor_type()->mutable_shape()->mutable_dim(0)->set_dim_value(2);
  g->clear_initializer();
  g->clear_node();
  auto* k = g->add_initializer();
  k->set_name("k");
  k->set_data_type(onnx::TensorProto::INT64);
  // An empty list gives a tensor of dims [0]. Callers that bring their own constants pass {} and
  // then clear or replace this one.
  k->add_dims(static_cast<int64_t>(values.size()));
  for (int64_t v : values) k->add_int64_data(v);
  auto* node = g->add_node();
  node->set_op_type(op_type);
  // x comes first and k second, which makes k the target shape of a Reshape, the indices of a
  // Gather or the starts of a Slice.
  node->add_input("x");
  node->add_input("k");
  node->add_output("y");
  return m;
}

// A model y = Reshape(x, op(a[, b])) with x [2, 4]: the target shape is computed by `op` from
// the constants a and b (int64, or float when `floats`), as shape subgraphs do. Resize takes
// the place of the Reshape, with a as its scales.
onnx::ModelProto shape_from(const char* op_type, std::vector<double> a, std::vector<double> b, bool floats,
                            const char* attr = nullptr, int64_t attr_value = 0) {
  // Called just for the fixed [2, 4] input and the output y; the Reshape and its empty constant
  // are thrown away at once.
  onnx::ModelProto m = op_with_constant("Reshape", {});
  auto* g = m.mutable_graph();
  g->clear_initializer();
  g->clear_node();
  // Values travel as doubles so that one list serves both element types. Integers beyond 2^53 may
  // be rounded on the way, so a case that uses one must not depend on its last digits.
  auto constant = [&](const char* name, const std::vector<double>& values) {
    auto* t = g->add_initializer();
    t->set_name(name);
    t->set_data_type(floats ? onnx::TensorProto::FLOAT : onnx::TensorProto::INT64);
    t->add_dims(static_cast<int64_t>(values.size()));
    for (double v : values) floats ? t->add_float_data(static_cast<float>(v)) : t->add_int64_data(static_cast<int64_t>(v));
  };
  constant("a", a);
  auto* node = g->add_node();
  node->set_op_type(op_type);
  if (std::string(op_type) == "Resize") {
    node->add_input("x");
    // Resize takes its scales as the third input, so a second slot has to be filled before a.
    node->add_input("");
    node->add_input("a");
    node->add_output("y");
    // Resize writes y directly, so no Reshape follows, and b and attr are ignored for it.
    return m;
  }
  node->add_input("a");
  // An empty b means that the operator has one input. A second constant that really is empty has
  // to be added by the caller, as the Concat test does.
  if (!b.empty()) {
    constant("b", b);
    node->add_input("b");
  }
  node->add_output("t");
  if (attr) {
    auto* at = node->add_attribute();
    at->set_name(attr);
    at->set_type(onnx::AttributeProto::INT);
    at->set_i(attr_value);
  }
  // The Reshape comes after the computing node, so node 0 is the operator under test. Callers rely
  // on that when they edit the node or read its name.
  auto* reshape = g->add_node();
  reshape->set_op_type("Reshape");
  reshape->add_input("x");
  reshape->add_input("t");
  reshape->add_output("y");
  return m;
}

// Passes the model through its serialized bytes, so each test also exercises the parser. The
// buffer dies on return while callers go on using the model, so the model must not point into it.
std::expected<nn::Model, std::string> load(const onnx::ModelProto& m) {
  std::string bytes = m.SerializeAsString();
  return nn::Model::load_from_memory({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// Plans a model for one [2, 4] input and runs it on 0, 1, ..., 7; gives the first output.
std::expected<nn::Tensor, std::string> run_on_counting_input(const onnx::ModelProto& m) {
  auto model = load(m);
  if (!model) return std::unexpected("load: " + model.error());
  auto plan = model->plan({{2, 4}});
  if (!plan) return std::unexpected("plan: " + plan.error());
  nn::Tensor x({2, 4});
  // Row by row, x is 0 1 2 3 and then 4 5 6 7, so a value tells which row and column it was taken
  // from.
  for (size_t k = 0; k < 8; ++k) x.data()[k] = static_cast<float>(k);
  auto y = (*plan)->run({x});
  if (!y) return std::unexpected("run: " + y.error());
  // The tensor is moved out of the result list and outlives the plan and the model, which both end
  // here. The model must have at least one output.
  return std::move((*y)[0]);
}

}  // namespace

TEST(NnModel, LoadsDeclaresAndRuns) {
  auto m = load(small_model());
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->inputs(), std::vector<std::string>{"x"});  // the initializer is not an input
  EXPECT_EQ(m->outputs(), std::vector<std::string>{"y"});
  auto d = m->declared_shape("x");
  ASSERT_TRUE(d.has_value());
  ASSERT_EQ(d->size(), 2u);
  // A symbolic dimension keeps its name and reports itself as not fixed.
  EXPECT_EQ((*d)[0].symbol, "batch");
  EXPECT_FALSE((*d)[0].is_fixed());
  EXPECT_EQ((*d)[1].fixed, 4);
  EXPECT_FALSE(m->declared_shape("nope").has_value());
  auto plan = m->plan({{2, 4}});
  ASSERT_TRUE(plan.has_value()) << plan.error();
  // The row of zeros gives c with its negatives cut to 0, that is 1, 0, 3, 0; the row of ones
  // gives 2, 0, 4, 0.
  auto out = (*plan)->run({nn::Tensor({2, 4}, std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1})});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(std::vector<float>(out->at(0).values().begin(), out->at(0).values().end()),
            (std::vector<float>{1, 0, 3, 0, 2, 0, 4, 0}));
  // Wrong shapes are errors, not crashes.
  EXPECT_FALSE(m->plan({{2, 5}}).has_value());
  // The model has one input, so a list without shapes is refused too.
  EXPECT_FALSE(m->plan({}).has_value());
  // [3, 4] would suit the model, whose batch is free, but this plan was made for [2, 4] and
  // accepts no other shape.
  EXPECT_FALSE((*plan)->run({nn::Tensor({3, 4})}).has_value());
}

// Each case takes a fresh small model, spoils it in one way and expects loading to fail with an
// error that contains the given text.
TEST(NnModel, BadFilesAreClearErrors) {
  struct Bad {
    const char* what;
    // The lambdas below capture nothing, so they convert to plain function pointers.
    void (*spoil)(onnx::ModelProto&);
    const char* message;
  };
  const Bad cases[] = {
      {"unknown operator", [](onnx::ModelProto& m) { m.mutable_graph()->mutable_node(1)->set_op_type("Frobnicate"); },
       "unsupported operator Frobnicate (node 1)"},
      {"operator of the optimiser's own",
       [](onnx::ModelProto& m) { m.mutable_graph()->mutable_node(1)->set_op_type("glyphtide.ScaleAdd"); },
       "unsupported operator glyphtide.ScaleAdd (node 1)"},
      {"short tensor data", [](onnx::ModelProto& m) { m.mutable_graph()->mutable_initializer(0)->add_dims(2); },
       "initializer 'c' holds 4 values but its dims [4,2] need 8"},
      {"huge claimed tensor",
       [](onnx::ModelProto& m) {
         // The dims become [2^20, 2^13], whose product 2^33 is 8589934592 and no longer fits in 32
         // bits, while the tensor still holds its 4 values.
         auto* t = m.mutable_graph()->mutable_initializer(0);
         t->set_dims(0, int64_t{1} << 20);
         t->add_dims(int64_t{1} << 13);
       },
       "initializer 'c' holds 4 values but its dims [1048576,8192] need 8589934592"},
      // Empty, yet its other dimensions multiply past any tensor: strides over it would overflow.
      {"vast empty tensor",
       [](onnx::ModelProto& m) {
         auto* t = m.mutable_graph()->mutable_initializer(0);
         // With a dimension of 0, no values are needed and none are held, so comparing the counts
         // finds nothing wrong. The other two dimensions multiply to 2^80, which has to be caught
         // separately.
         t->clear_float_data();
         t->set_dims(0, 0);
         t->add_dims(int64_t{1} << 40);
         t->add_dims(int64_t{1} << 40);
       },
       "initializer 'c' is too large"},
      {"short raw data",
       [](onnx::ModelProto& m) {
         auto* t = m.mutable_graph()->mutable_initializer(0);
         t->clear_float_data();
         // Twelve bytes are three floats, one fewer than dims [4] ask for. Raw data is measured in
         // bytes, so the message differs from the one for typed values.
         t->set_raw_data(std::string(12, '\0'));
       },
       "initializer 'c' holds 12 bytes but its dims [4] need 16"},
      {"cycle",
       [](onnx::ModelProto& m) {
         // The Add now reads y, which the Relu makes from the Add's own output s, so neither node
         // can run first.
         m.mutable_graph()->mutable_node(0)->set_input(0, "y");
       },
       "the graph has a cycle"},
      {"missing input", [](onnx::ModelProto& m) { m.mutable_graph()->mutable_node(1)->set_input(0, "ghost"); },
       "reads 'ghost', which nothing produces"},
      {"attribute kind",
       [](onnx::ModelProto& m) {
         auto* a = m.mutable_graph()->mutable_node(0)->add_attribute();
         a->set_name("x");
         m.mutable_graph()->mutable_node(0)->set_op_type("Softmax");
         // Softmax takes one input, so the Add's two are replaced by x alone. That leaves the
         // float given for the integer attribute axis as the fault to report.
         m.mutable_graph()->mutable_node(0)->clear_input();
         m.mutable_graph()->mutable_node(0)->add_input("x");
         a->set_name("axis");
         a->set_type(onnx::AttributeProto::FLOAT);
         a->set_f(1.0f);
       },
       "attribute 'axis' of Softmax (node 0) must be an int, not a float"},
      {"opset", [](onnx::ModelProto& m) { m.mutable_opset_import(0)->set_version(99); }, "unsupported opset 99"},
      {"output", [](onnx::ModelProto& m) { m.mutable_graph()->mutable_output(0)->set_name("zz"); },
       "graph output 'zz' is not produced by any node"},
      {"too many inputs", [](onnx::ModelProto& m) { m.mutable_graph()->mutable_node(1)->add_input("x"); },
       "Relu (node 1) has 2 inputs; it takes 1"},
  };
  for (const auto& c : cases) {
    auto m = small_model();
    c.spoil(m);
    auto r = load(m);
    // This has to stop the test: reading error() from a result that holds a model is undefined.
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_NE(r.error().find(c.message), std::string::npos) << c.what << ": " << r.error();
  }
  // Truncated and garbage bytes.
  std::string bytes = small_model().SerializeAsString();
  // The cuts leave half of the bytes, all but the last three, and the first seven. Each must be
  // reported as truncated rather than load as a smaller model.
  for (size_t cut : {bytes.size() / 2, bytes.size() - 3, size_t{7}}) {
    auto r = nn::Model::load_from_memory({reinterpret_cast<const unsigned char*>(bytes.data()), cut});
    ASSERT_FALSE(r.has_value()) << cut;
    EXPECT_NE(r.error().find("truncated"), std::string::npos) << r.error();
  }
  EXPECT_FALSE(nn::Model::load_from_memory({}).has_value());
  auto missing = nn::Model::load("/nonexistent/model.onnx");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("cannot open /nonexistent/model.onnx"), std::string::npos);
}

// Sizes a file claims that no plan can hold are refused when the plan is made, never computed
// with overflowing arithmetic.
TEST(NnModel, ImpossibleShapesAreClearPlanErrors) {
  struct Bad {
    const char* op;
    std::vector<int64_t> constant;
    const char* message;
  };
  // The first product is about 7.5e24, far above the int64 limit of about 9.2e18. In the second,
  // 2^32 times 2^32 is 2^64, which wraps to 0 in 64 bits, so an unchecked product would look
  // harmless.
  const Bad cases[] = {
      {"Reshape", {3111267978792111975, 2424832}, "the target shape [3111267978792111975,2424832] has too many elements"},
      {"Reshape", {int64_t{1} << 32, int64_t{1} << 32, 0}, "has too many elements"},
  };
  for (const auto& c : cases) {
    auto model = load(op_with_constant(c.op, c.constant));
    // Loading must succeed here, which shows that the refusal comes from plan().
    ASSERT_TRUE(model.has_value()) << model.error();
    auto plan = model->plan({{2, 4}});
    ASSERT_FALSE(plan.has_value()) << c.op;
    EXPECT_NE(plan.error().find(c.message), std::string::npos) << plan.error();
  }
}

// Constants folded when the file loads are held to the same bound: two empty tensors whose
// dimensions each stay within it gather into one that does not.
TEST(NnModel, FoldedConstantsTooLargeAreClearLoadErrors) {
  onnx::ModelProto m = op_with_constant("Gather", {});
  auto* g = m.mutable_graph();
  g->clear_initializer();
  // Both tensors have a dimension of 0 and so need no data. Their other dimensions multiply to no
  // more than 2^20.
  for (auto [name, dims] : {std::pair{"data", std::vector<int64_t>{0, 1, 1 << 20}}, {"k", {0, 1 << 20}}}) {
    auto* t = g->add_initializer();
    t->set_name(name);
    // Gather needs integer indices, so k differs in type from the data. Going through std::string
    // compares the text and not two pointers.
    t->set_data_type(name == std::string("k") ? onnx::TensorProto::INT64 : onnx::TensorProto::FLOAT);
    for (int64_t d : dims) t->add_dims(d);
  }
  auto* node = g->mutable_node(0);
  // With x replaced by data, both inputs are constants, so the node can be computed without
  // knowing any input shape.
  node->set_input(0, "data");
  auto* axis = node->add_attribute();
  axis->set_name("axis");
  axis->set_type(onnx::AttributeProto::INT);
  // Gather along axis 1 puts the shape of k in place of that dimension: [0, 1, 2^20] with [0,
  // 2^20] gives [0, 0, 2^20, 2^20], whose last two dimensions alone multiply to 2^40.
  axis->set_i(1);
  auto model = load(m);
  ASSERT_FALSE(model.has_value());
  EXPECT_NE(model.error().find("Gather (node 0) gives a tensor of shape [0,0,1048576,1048576], which is too large"),
            std::string::npos)
      << model.error();
}

// Integer arithmetic on values from the file wraps around, float values convert to integers
// with clamping, and a computed shape too large for any tensor is refused: clear errors, never
// undefined arithmetic.
TEST(NnModel, ComputedShapesOutOfRangeAreClearPlanErrors) {
  // This is -2^63, which a double holds exactly, so it converts to the smallest int64. Subtracting
  // 1 wraps to the largest int64, and dividing by -1 wraps back to the smallest.
  constexpr double kMin = -9223372036854775808.0;
  struct Bad {
    onnx::ModelProto model;
    const char* message;
  };
  // The Mul gives about 1.6e19, which wraps to about -2.4e18. 10^100 would wrap to 0, being a
  // multiple of 2^64, so the maximum expected from Pow shows that it clamps. The Resize multiplies
  // [2, 4] by 1e9 in each dimension.
  const Bad cases[] = {
      {shape_from("Mul", {2666130979403333636.0}, {6}, false), "negative size in the target shape"},
      {shape_from("Sub", {kMin}, {1}, false), "cannot reshape [2,4] to [9223372036854775807]"},
      {shape_from("Div", {kMin}, {-1}, false), "negative size in the target shape"},
      {shape_from("Pow", {10}, {100}, false), "cannot reshape [2,4] to [9223372036854775807]"},
      {shape_from("Cast", {1e30}, {}, true, "to", 7), "cannot reshape [2,4] to [9223372036854775807]"},
      {shape_from("Cast", {-1e30}, {}, true, "to", 7), "negative size in the target shape"},
      {shape_from("Resize", {1e9, 1e9}, {}, true), "the output shape [2000000000,4000000000] is too large"},
  };
  for (const auto& c : cases) {
    // The pointer reaches into the case's own model, which lives as long as the array.
    const char* op = c.model.graph().node(0).op_type().c_str();
    auto model = load(c.model);
    // The bad shape may be refused at load or at planning; the message counts, not the stage.
    std::string error = model ? "" : model.error();
    if (model) {
      auto plan = model->plan({{2, 4}});
      ASSERT_FALSE(plan.has_value()) << op;
      error = plan.error();
    }
    EXPECT_NE(error.find(c.message), std::string::npos) << op << ": " << error;
  }
}

// An empty tensor in a shape subgraph adds nothing and is no error.
TEST(NnModel, EmptyConstantsInShapeSubgraphs) {
  onnx::ModelProto m = shape_from("Concat", {4, 2}, {}, false, "axis", 0);
  auto* empty = m.mutable_graph()->add_initializer();
  empty->set_name("e");
  empty->set_data_type(onnx::TensorProto::INT64);
  empty->add_dims(0);
  // The Concat now joins [4, 2] with an empty tensor, so the target shape stays [4, 2].
  m.mutable_graph()->mutable_node(0)->add_input("e");
  auto y = run_on_counting_input(m);
  ASSERT_TRUE(y.has_value()) << y.error();
  EXPECT_EQ(y->shape(), (nn::Shape{4, 2}));
  // A Reshape keeps the values in row order, so the eight numbers come back as they went in.
  EXPECT_EQ(std::vector<float>(y->data(), y->data() + 8), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// A node on constants whose result is empty is computed when the plan is made without touching
// a buffer: Gather of rows that hold nothing.
TEST(NnModel, EmptyResultsOfConstantNodes) {
  onnx::ModelProto m = op_with_constant("Gather", {1});
  auto* g = m.mutable_graph();
  auto* rows = g->add_initializer();
  rows->set_name("rows");
  rows->set_data_type(onnx::TensorProto::FLOAT);
  rows->add_dims(2);
  rows->add_dims(0);
  // The Gather now reads only constants: row 1 of a [2, 0] tensor, along the default axis 0, which
  // gives [1, 0]. x stays a declared input and is still supplied by the helper.
  g->mutable_node(0)->set_input(0, "rows");
  auto y = run_on_counting_input(m);
  ASSERT_TRUE(y.has_value()) << y.error();
  EXPECT_EQ(y->shape(), (nn::Shape{1, 0}));
}

// Slice steps far longer than the dimension take one element.
TEST(NnModel, SliceStepsBeyondTheDimension) {
  struct Case {
    int64_t start, end, step;
    std::vector<float> column;  // the expected [2, 1] result
  };
  // The first case starts at column 0 and the next step is far past the end, leaving 0 and 4. The
  // second starts at the last column and goes backwards, leaving 3 and 7; its step of INT64_MIN
  // has no positive counterpart in int64, so negating it would overflow.
  const Case cases[] = {
      {0, 4, int64_t{3760897115799158785}, {0, 4}},
      {-1, INT64_MIN, INT64_MIN, {3, 7}},
  };
  for (const auto& c : cases) {
    onnx::ModelProto m = op_with_constant("Slice", {c.start});
    auto* g = m.mutable_graph();
    auto* node = g->mutable_node(0);
    // Slice reads its inputs by position: starts, ends, axes, steps. The starts are already there
    // as k, so the order of this list matters; the axis is 1, the columns.
    for (auto [name, value] : {std::pair{"e", c.end}, {"a", int64_t{1}}, {"s", c.step}}) {
      auto* t = g->add_initializer();
      t->set_name(name);
      t->set_data_type(onnx::TensorProto::INT64);
      t->add_dims(1);
      t->add_int64_data(value);
      node->add_input(name);
    }
    auto y = run_on_counting_input(m);
    ASSERT_TRUE(y.has_value()) << y.error();
    EXPECT_EQ(y->shape(), (nn::Shape{2, 1})) << c.step;
    EXPECT_EQ(std::vector<float>(y->data(), y->data() + 2), c.column) << c.step;
  }
}

// Four threads share one plan and one input, and every run must give exactly the numbers of a run
// made beforehand on its own.
TEST(NnModel, ConcurrentRunsOnOnePlan) {
  const std::string path = std::string(GLYPHTIDE_SOURCE_DIR) + "/tests/nn/data/ops/conv_affine_hardswish.onnx";
  auto m = nn::Model::load(path);
  ASSERT_TRUE(m.has_value()) << m.error();
  auto p = m->plan({{1, 5, 7, 9}});
  ASSERT_TRUE(p.has_value()) << p.error();
  nn::Tensor x({1, 5, 7, 9});
  // The values repeat every 13 elements and go from -0.5 to about 0.42, so both signs occur.
  for (int64_t k = 0; k < x.size(); ++k) x.data()[k] = static_cast<float>(k % 13) / 13.0f - 0.5f;
  auto ref = (*p)->run({x});
  ASSERT_TRUE(ref.has_value());
  std::vector<std::thread> threads;
  // One int for each thread, which only that thread writes. A vector<bool> would pack the flags
  // into shared words and make these writes a data race.
  std::vector<int> same(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Every other run is profiled, so runs with and without profiling can overlap, and neither
        // may change the numbers.
        auto r = (*p)->run({x}, {.profile = i % 2 == 0});
        // A failed run counts as a mismatch before its outputs are touched, and the sizes are
        // compared first because this form of std::equal trusts the second range to be long
        // enough.
        same[t] += r && r->at(0).values().size() == ref->at(0).values().size() &&
                   std::equal(r->at(0).values().begin(), r->at(0).values().end(), ref->at(0).values().begin());
      }
    });
  // The counts and the profile are read only after all threads have ended.
  for (auto& t : threads) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(same[t], 20);
  const std::string report = (*p)->profile_report();
  // The affine step before the hard swish is in the weights, the one after is a post-op: one step.
  EXPECT_NE(report.find("Conv+HardSwish+Linear "), std::string::npos) << report;
  EXPECT_NE(report.find("total"), std::string::npos);
}

// A batch whose images the model keeps apart runs image by image, side by side on the threads:
// each image's numbers are exactly those of a plan for that image alone, on any thread count.
// A model in which the images meet runs the batch whole.
TEST(NnModel, BatchesOfSeparateImagesRunImageByImage) {
  const std::string dir = std::string(GLYPHTIDE_SOURCE_DIR) + "/tests/nn/data/ops/";
  auto m = nn::Model::load(dir + "se_residual.onnx");
  ASSERT_TRUE(m.has_value()) << m.error();
  const nn::Shape one{1, 8, 6, 10};
  // Eleven images do not divide evenly among two or three threads, so uneven shares are covered.
  // Each image has 480 elements.
  const int64_t images = 11, each = 8 * 6 * 10;
  nn::Tensor x({images, 8, 6, 10});
  // The pattern repeats every 23 elements, which does not divide 480, so each of the eleven images
  // starts at a different point of it and swapped images would show.
  for (int64_t k = 0; k < x.size(); ++k) x.data()[k] = static_cast<float>((k * 7) % 23) / 23.0f - 0.5f;
  auto single = m->plan({one});
  auto batch = m->plan({x.shape()});
  ASSERT_TRUE(single.has_value() && batch.has_value());
  std::vector<float> want;
  for (int64_t i = 0; i < images; ++i) {
    nn::Tensor xi(one);
    std::copy(x.data() + i * each, x.data() + (i + 1) * each, xi.data());
    auto r = (*single)->run({xi});
    ASSERT_TRUE(r.has_value()) << r.error();
    // The single results are appended in image order, which is the layout of the batch output.
    want.insert(want.end(), r->at(0).values().begin(), r->at(0).values().end());
  }
  for (int threads : {1, 2, 3, 0}) {
    nn::set_num_threads(threads);
    auto r = (*batch)->run({x}, {.profile = true});
    // The thread count is shared by the whole process, so it is put back before the assertions,
    // which may leave the test early.
    nn::set_num_threads(0);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->at(0).shape(), (nn::Shape{images, 32, 6, 10}));
    // The comparison is exact, with no tolerance: splitting the batch must not change even the
    // rounding.
    EXPECT_TRUE(std::equal(want.begin(), want.end(), r->at(0).values().begin())) << "threads " << threads;
  }
  EXPECT_NE((*batch)->profile_report().find("images run one by one"), std::string::npos) << (*batch)->profile_report();

  auto mixed = nn::Model::load(dir + "mix_softmax_over_batch.onnx");
  ASSERT_TRUE(mixed.has_value()) << mixed.error();
  auto whole = mixed->plan({{3, 4}});
  ASSERT_TRUE(whole.has_value());
  // Profiling has to be on here, or the missing line in the report would prove nothing.
  ASSERT_TRUE((*whole)->run({nn::Tensor({3, 4}, 0.5f)}, {.profile = true}).has_value());
  EXPECT_EQ((*whole)->profile_report().find("images run one by one"), std::string::npos);
}
