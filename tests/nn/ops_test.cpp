// The operator table: tiny graphs from make_op_cases.py, run by the engine and compared with
// numpy's results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "nn/nn.hpp"

namespace {

const std::string kDir = std::string(GLYPHTIDE_SOURCE_DIR) + "/tests/nn/data/ops/";

struct Case {
  std::string name;
  std::vector<nn::Shape> inputs, outputs;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// "2x3x4" gives {2, 3, 4}; the lone "s" gives an empty shape, a scalar.
nn::Shape parse_dims(const std::string& s) {
  nn::Shape r;
  if (s == "s") return r;
  std::stringstream ss(s);
  std::string p;
  while (std::getline(ss, p, 'x')) r.push_back(std::stoll(p));
  return r;
}

// A line holds a name, the input count, the input shapes, the output count and the output shapes:
// "add 2 2x3 3 1 2x3" has two inputs and one output. Blank lines leave the name empty and are
// dropped.
std::vector<Case> load_cases() {
  std::vector<Case> cases;
  std::ifstream f(kDir + "cases.txt");
  std::string line;
  while (std::getline(f, line)) {
    std::stringstream ss(line);
    Case c;
    int n = 0;
    std::string d;
    ss >> c.name >> n;
    for (int k = 0; k < n && ss >> d; ++k) c.inputs.push_back(parse_dims(d));
    ss >> n;
    for (int k = 0; k < n && ss >> d; ++k) c.outputs.push_back(parse_dims(d));
    if (!c.name.empty()) cases.push_back(std::move(c));
  }
  return cases;
}

// Starting from 1 makes an empty shape count as one element.
int64_t count(const nn::Shape& s) {
  int64_t n = 1;
  for (auto d : s) n *= d;
  return n;
}

class OpCase : public testing::TestWithParam<Case> {};

TEST_P(OpCase, MatchesReference) {
  const Case& c = GetParam();
  auto model = nn::Model::load(kDir + c.name + ".onnx");
  ASSERT_TRUE(model.has_value()) << model.error();
  ASSERT_EQ(model->inputs().size(), c.inputs.size());
  ASSERT_EQ(model->outputs().size(), c.outputs.size());
  std::ifstream f(kDir + c.name + ".bin", std::ios::binary);
  std::vector<nn::Tensor> inputs;
  for (const auto& s : c.inputs) {
    nn::Tensor t(s);
    f.read(reinterpret_cast<char*>(t.data()), t.size() * 4);
    inputs.push_back(std::move(t));
  }
  auto plan = model->plan(c.inputs);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  for (int threads : {1, 0}) {
    nn::set_num_threads(threads);
    auto out = (*plan)->run(inputs);
    ASSERT_TRUE(out.has_value()) << out.error();
    ASSERT_EQ(out->size(), c.outputs.size());
    std::ifstream g(kDir + c.name + ".bin", std::ios::binary);
    // Skips the inputs, four bytes per element: after inputs of 2x3 and 3 the first output starts
    // at byte 24 + 12 = 36.
    for (const auto& s : c.inputs) g.seekg(count(s) * 4, std::ios::cur);
    for (size_t k = 0; k < c.outputs.size(); ++k) {
      std::vector<float> want(static_cast<size_t>(count(c.outputs[k])));
      g.read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(want.size() * 4));
      const nn::Tensor& got = (*out)[k];
      ASSERT_EQ(got.shape(), c.outputs[k]) << "output " << k;
      for (size_t j = 0; j < want.size(); ++j)
        ASSERT_NEAR(got.data()[j], want[j], 1e-4f + 1e-4f * std::abs(want[j])) << "output " << k << " element " << j;
    }
  }
  nn::set_num_threads(0);
}

INSTANTIATE_TEST_SUITE_P(Table, OpCase, testing::ValuesIn(load_cases()),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
