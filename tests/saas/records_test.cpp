// Writing the cloud records and reading the service's answers.
#include <gtest/gtest.h>

#include "saas/answer_reader.hpp"
#include "saas/records.hpp"

namespace {

using saas::read_job_response;
using saas::read_provider_list;

// Compares the JSON writers and readers of the cloud records with exact texts. The writers give
// members in a set order and leave out absent ones; the readers take a record as an object or as
// an array of positions and return either the record or an error text. A record that was read is
// written out again and compared, so a success case covers both directions. Reading from an
// answer's bytes adds line and column to the error, while reading from an already parsed value has
// no position to give.
TEST(SaasWriters, MembersInDeclarationOrderAbsentOnesLeftOut) {
  saas::CreateJobParams only_provider{.provider_id = "p"};
  EXPECT_EQ(saas::write_json(only_provider), R"({"providerId":"p"})");
  saas::CreateJobParams flow{.provider_id = "p", .document_base64 = "QQ==", .mime = "image/png",
                             .document_type = "image"};
  EXPECT_EQ(saas::write_json(flow), R"({"providerId":"p","documentBase64":"QQ==","mime":"image/png","documentType":"image"})");
  saas::CreateJobParams escaped{.provider_id = "a\"b\\c\n\x01\t\u00e9"};
  EXPECT_EQ(saas::write_json(escaped), "{\"providerId\":\"a\\\"b\\\\c\\n\\u0001\\t\u00e9\"}");

  // An empty name is still written, as is a false isAsync; only the missing description is left
  // out.
  saas::ProviderInfo bare{"x", "", std::nullopt, false};
  saas::ProviderInfo full{"y", "Y", "d", true};
  EXPECT_EQ(saas::write_json(std::vector<saas::ProviderInfo>{}), "[]");
  EXPECT_EQ(saas::write_json(std::vector{bare, full}),
            R"([{"id":"x","name":"","isAsync":false},{"id":"y","name":"Y","description":"d","isAsync":true}])");

  // The record's own members keep their order, but keys inside result are sorted: b, a goes in and
  // a, b comes out.
  saas::JobResponse job{"j", "done", nlohmann::json::parse(R"({"b":1,"a":[true,null]})"), "e", "p", -5, 7};
  EXPECT_EQ(saas::write_json(job),
            R"({"id":"j","status":"done","result":{"a":[true,null],"b":1},"error":"e","providerId":"p","createdAt":-5,"updatedAt":7})");
  EXPECT_EQ(saas::write_json(saas::JobResponse{"j", "s"}), R"({"id":"j","status":"s"})");
}

TEST(SaasJobParams, ReadFromAValue) {
  // For the optional mime null means absent, but for the required providerId it is a type error.
  // An array must have exactly nine elements, with nulls for the absent ones: eight and ten are
  // each refused with their own message.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"providerId":"p","other":[1],"mime":null})", R"({"providerId":"p"})"},
      {R"({"documentType":"image","providerId":"p","documentBase64":"QQ=="})",
       R"({"providerId":"p","documentBase64":"QQ==","documentType":"image"})"},
      {R"(["p",null,null,null,null,null,null,null,null])", R"({"providerId":"p"})"},
      {R"(["p","s","u","b","m","n","q","o","t"])",
       R"({"providerId":"p","storageId":"s","documentUrl":"u","documentBase64":"b","mime":"m","name":"n","prompt":"q","model":"o","documentType":"t"})"},
      {"{}", "missing field `providerId`"},
      {R"({"providerid":"p"})", "missing field `providerId`"},
      {R"({"providerId":null})", "invalid type: null, expected a string"},
      {R"({"providerId":"p","mime":5})", "invalid type: integer `5`, expected a string"},
      {R"(["p",null,null,null,null,null,null,null])", "invalid length 8, expected struct CreateJobParams with 9 elements"},
      {R"(["p",null,null,null,null,null,null,null,null,null])", "invalid length 10, expected fewer elements in array"},
      {R"("p")", "invalid type: string \"p\", expected struct CreateJobParams"},
      {"1.5", "invalid type: floating point `1.5`, expected struct CreateJobParams"},
      {"false", "invalid type: boolean `false`, expected struct CreateJobParams"},
      {"null", "invalid type: null, expected struct CreateJobParams"},
  };
  for (const auto& [value, outcome] : cases) {
    auto params = saas::read_create_job_params(nlohmann::json::parse(value));
    EXPECT_EQ(params ? saas::write_json(*params) : params.error(), outcome) << value;
  }
}

TEST(SaasAnswers, JobResponsesThatRead) {
  // An unknown member may even come twice, as extra does, and is skipped. Inside result a repeated
  // key keeps its last value, so a is 3. The number 12345678901234567890 is above the signed
  // 64-bit range but fits the unsigned one, and comes back digit for digit.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":"j","status":"s"})", R"({"id":"j","status":"s"})"},
      {R"({"id":"j","status":"s","result":null})", R"({"id":"j","status":"s"})"},
      {R"({"status":"s","extra":{"deep":[1]},"extra":2,"id":"j"})", R"({"id":"j","status":"s"})"},
      {R"({"id":"j","status":"s","createdAt":-1,"updatedAt":9223372036854775807})",
       R"({"id":"j","status":"s","createdAt":-1,"updatedAt":9223372036854775807})"},
      {R"({"id":"j","status":"s","result":{"b":1,"a":2,"a":3}})", R"({"id":"j","status":"s","result":{"a":3,"b":1}})"},
      {R"({"id":"j","status":"s","error":null,"providerId":"p"})", R"({"id":"j","status":"s","providerId":"p"})"},
      {R"(["j","s",{"t":"x"},null,null,1,null])", R"({"id":"j","status":"s","result":{"t":"x"},"createdAt":1})"},
      {" \t\r\n{\"id\":\"\\u00e9\\ud83d\\ude00\",\"status\":\"s\"} \n", "{\"id\":\"\u00e9\U0001F600\",\"status\":\"s\"}"},
      {R"({"id":"j","status":"s","result":12345678901234567890})",
       R"({"id":"j","status":"s","result":12345678901234567890})"},
  };
  for (const auto& [answer, written] : cases) {
    auto job = read_job_response(answer);
    ASSERT_TRUE(job) << answer << " -> " << job.error();
    EXPECT_EQ(saas::write_json(*job), written) << answer;
  }
}

TEST(SaasAnswers, FailuresNameWhatAndWhere) {
  // Columns count from 1 and start again after a newline; column 0 stands for empty input. In the
  // duplicate case the second "status" fills columns 24 to 31 and its colon is column 32, so the
  // repeat is reported before the value b is read. With null in the first status the reading stops
  // at column 23, where null ends, and the duplicate is not reached.
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"id":"j","status":"a","status":"b"})", "duplicate field `status` at line 1 column 32"},
      {R"({"id":"j","status":null,"status":"b"})", "invalid type: null, expected a string at line 1 column 23"},
      {R"({"id":"j","status":"s","createdAt":1.5})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 38"},
      {R"({"id":"j","status":"s","createdAt":"1"})", "invalid type: string \"1\", expected i64 at line 1 column 38"},
      {R"({"id":"j","status":"s","createdAt":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 54"},
      {R"({"id":5,"status":"s"})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"status":"s"})", "missing field `id` at line 1 column 14"},
      {R"({"id":"j"})", "missing field `status` at line 1 column 10"},
      {R"({"id":"j","status":"s"}x)", "trailing characters at line 1 column 24"},
      {R"({"id":"j","status":"s"}{})", "trailing characters at line 1 column 24"},
      {"[]", "invalid length 0, expected struct JobResponse with 7 elements at line 1 column 2"},
      {R"(["j","s",null,null,null,null])", "invalid length 6, expected struct JobResponse with 7 elements at line 1 column 29"},
      {R"(["j","s",null,null,null,null,null,1])", "trailing characters at line 1 column 34"},
      {"\"job\"", "invalid type: string \"job\", expected struct JobResponse at line 1 column 5"},
      {"{\"id\":\"j\",\n\"status\":}", "expected value at line 2 column 10"},
      {R"({"id":"j","status":"s",})", "trailing comma at line 1 column 24"},
      {R"({"id":"j" "status":"s"})", "expected `,` or `}` at line 1 column 11"},
      {R"({"id":"j)", "EOF while parsing a string at line 1 column 8"},
      {"{\"id\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {R"({"id":"\ud800","status":"s"})", "lone leading surrogate in hex escape at line 1 column 13"},
      {"{\"id\":\"\xff\",\"status\":\"s\"}", "invalid unicode code point at line 1 column 8"},
      {R"({"id":"j","status":"s","result":1e999})", "number out of range at line 1 column 37"},
      {R"({"id":"j","status":"s","result":-})", "invalid number at line 1 column 34"},
      {R"({"id":"j","status":"s","result":tru})", "expected ident at line 1 column 36"},
  };
  for (const auto& [answer, message] : cases) {
    auto job = read_job_response(answer);
    ASSERT_FALSE(job) << answer;
    // Missing fields are noticed only at the closing brace: {"status":"s"} has 14 characters and
    // the error is at column 14.
    EXPECT_EQ(job.error(), message) << answer;
  }
}

TEST(SaasAnswers, DeepNestingEndsTheReading) {
  // The brackets balance, so depth alone is wrong here: a thousand nested arrays inside result.
  // The limit turns that into an ordinary error instead of a recursion that grows with the input.
  const std::string deep = R"({"id":"j","status":"s","result":)" + std::string(1000, '[') + std::string(1000, ']') + "}";
  auto job = read_job_response(deep);
  ASSERT_FALSE(job);
  // Only the phrase is looked for, which leaves the depth and the position free to change.
  EXPECT_NE(job.error().find("recursion limit exceeded"), std::string::npos) << job.error();
}

TEST(SaasAnswers, ProviderLists) {
  // A missing isAsync reads as false in both forms, so the three-element array ["a","A",null] is
  // accepted.
  const std::pair<const char*, const char*> ok[] = {
      {"[]", "[]"},
      {R"([{"id":"a","name":"A"},{"id":"b","name":"","description":null,"isAsync":true,"x":1}])",
       R"([{"id":"a","name":"A","isAsync":false},{"id":"b","name":"","isAsync":true}])"},
      {R"([["a","A",null],["b","B","d",true]])",
       R"([{"id":"a","name":"A","isAsync":false},{"id":"b","name":"B","description":"d","isAsync":true}])"},
  };
  for (const auto& [answer, written] : ok) {
    auto list = read_provider_list(answer);
    ASSERT_TRUE(list) << answer << " -> " << list.error();
    EXPECT_EQ(saas::write_json(*list), written) << answer;
  }
  // isAsync may be missing but not null. In array form a second missing element is too many:
  // ["a","A"] lacks the description, which needs at least a null there, and fails with length 2.
  const std::pair<const char*, const char*> bad[] = {
      {"{}", "invalid type: map, expected a sequence at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"([{"id":"a","name":"A"},{"id":"b"}])", "missing field `name` at line 1 column 33"},
      {R"([{"id":"a","name":"A","isAsync":null}])", "invalid type: null, expected a boolean at line 1 column 36"},
      {R"([["a","A"]])", "invalid length 2, expected struct ProviderInfo with 4 elements at line 1 column 10"},
      {R"([["a","A",null,false,1]])", "trailing characters at line 1 column 21"},
      {R"([{"id":"a","name":"A"}] x)", "trailing characters at line 1 column 25"},
      {R"([{"id":"a","name":"A","id":"b"}])", "duplicate field `id` at line 1 column 27"},
  };
  // One bad provider fails the whole list, even after a good one, as the entry without a name
  // shows.
  for (const auto& [answer, message] : bad) {
    auto list = read_provider_list(answer);
    ASSERT_FALSE(list) << answer;
    EXPECT_EQ(list.error(), message) << answer;
  }
}

TEST(SaasAnswers, AnyValue) {
  EXPECT_EQ(saas::read_json_value(R"( {"b":"x","a":[1,-2,2.5,true,null]} )").value().dump(),
            R"({"a":[1,-2,2.5,true,null],"b":"x"})");
  EXPECT_EQ(saas::read_json_value("").error(), "EOF while parsing a value at line 1 column 0");
  // An answer must hold one value and nothing after it but whitespace, as for the records: x is
  // column 6 of null x.
  EXPECT_EQ(saas::read_json_value("null x").error(), "trailing characters at line 1 column 6");
}

}  // namespace
