/*
 * Pins how JSON is turned into the records the commands take, how records are written back, and
 * the texts of the database migrations. Readers return either a filled record or an error
 * sentence, and the sentences are compared word for word. Written records are compared as dumped
 * text, so the order of keys counts as well as their values.
 */
#include "app/records.hpp"

#include <gtest/gtest.h>

#include "app/migrations.hpp"

namespace {

using app::Json;

TEST(Records, ValueDescriptions) {
  // The kind follows how the number was written: 2.0 stays a floating point and keeps its .0,
  // while 1e20 is spelled out in digits. Strings appear quoted and escaped; arrays and objects are
  // named by kind without their content.
  const std::pair<std::string, std::string> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"5", "integer `5`"},
      {"-7", "integer `-7`"},
      {"1.5", "floating point `1.5`"},
      {"2.0", "floating point `2.0`"},
      {"1e20", "floating point `100000000000000000000.0`"},
      {R"("a\"b\n")", R"(string "a\"b\n")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(app::describe_value(Json::parse(json)), text) << json;
}

TEST(Records, ObjectReaderVisitsKeysInByteOrder) {
  // "providerId" sorts before "timeoutMs": its failure wins over the later one.
  auto r = app::read_saas_options(Json::parse(R"({"timeoutMs":"x","providerId":5})"));
  EXPECT_EQ(r.error(), "invalid type: integer `5`, expected a string");
  // A key that occurs twice keeps its last value.
  auto d = app::read_saas_options(Json::parse(R"({"baseUrl":1,"baseUrl":"u","providerId":"p"})"));
  // The first baseUrl is a number and would fail as a string, but it is already replaced when the
  // reader sees the object.
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(d->base_url, "u");
}

TEST(Records, CreateJobParamsByPosition) {
  // An array is accepted in place of an object, at both levels, and its elements fill the fields
  // by position. The null in second place leaves storage_id empty, and the ninth element lands in
  // document_type.
  auto r = app::read_create_job_args(
      Json::parse(R"(["https://x", 9, ["prov", null, "url", "b64", "image/png", "n", "pr", "m", "image"]])"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->base_url, "https://x");
  EXPECT_EQ(r->timeout_ms, 9u);
  EXPECT_EQ(r->params.provider_id, "prov");
  EXPECT_FALSE(r->params.storage_id.has_value());
  EXPECT_EQ(r->params.document_url, "url");
  EXPECT_EQ(r->params.document_type, "image");
  // The wrong type of the first element is reported, not the elements that are missing after it.
  EXPECT_EQ(app::read_create_job_params(Json::parse(R"([1])")).error(),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(app::read_create_job_params(Json::parse("null")).error(),
            "invalid type: null, expected struct CreateJobParams");
}

TEST(Records, JobArgs) {
  // A null timeout reads as no timeout, whereas a missing baseUrl is an error that names the key
  // as JSON spells it.
  auto r = app::read_job_status_args(Json::parse(R"({"jobId":"j","baseUrl":"b","timeoutMs":null})"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->job_id, "j");
  EXPECT_FALSE(r->timeout_ms.has_value());
  EXPECT_EQ(app::read_job_status_args(Json::parse(R"({"jobId":"j"})")).error(), "missing field `baseUrl`");
  EXPECT_EQ(app::read_job_result_args(Json::parse("true")).error(),
            "invalid type: boolean `true`, expected struct SaasJobResultArgs");
}

TEST(Records, WritersKeepOrderAndWriteNulls) {
  // Empty fields are written as null and not left out, so the four keys are there in any case.
  EXPECT_EQ(app::to_json(app::DefaultPaths{}).dump(), R"({"tesseract":null,"pandoc":null,"argos":null,"explorer":null})");
  app::DefaultPaths p{"/usr/bin/tesseract", std::nullopt, std::nullopt, "/home/u"};
  EXPECT_EQ(app::to_json(p).dump(),
            R"({"tesseract":"/usr/bin/tesseract","pandoc":null,"argos":null,"explorer":"/home/u"})");
  EXPECT_EQ(app::to_json(app::CapturedImage{"/tmp/c.png", "data:image/png;base64,AA=="}).dump(),
            R"({"path":"/tmp/c.png","base64":"data:image/png;base64,AA=="})");
  app::CliDiagnostics d;
  d.warnings = {"Pandoc: a", "Argos Translate: b", "Tesseract: c"};
  EXPECT_EQ(app::to_json(d).dump(),
            R"({"pandoc":null,"argos":null,"tesseract":null,"warnings":["Pandoc: a","Argos Translate: b","Tesseract: c"]})");
}

TEST(Migrations, TextsAreKeptByteForByte) {
  const auto m = app::migrations();
  // Has to stop the test on failure, because the lines below index both entries.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_STREQ(app::kDatabaseUrl, "sqlite:glyphtide.db");
  EXPECT_EQ(m[0].version, 1);
  EXPECT_EQ(m[0].description, "create ocr_records table");
  EXPECT_EQ(m[0].sql.size(), 474u);
  EXPECT_EQ(m[1].version, 2);
  EXPECT_EQ(m[1].description, "create settings table");
  EXPECT_EQ(m[1].sql.size(), 168u);
  // Rebuilds the text with its indentation spelled out. The lines have 1 + 54, 42, 40 and 19
  // characters and 12 closing spaces, which gives the 168 checked above.
  const std::string settings = "\n" + std::string(16, ' ') + "CREATE TABLE IF NOT EXISTS settings (\n" +
                               std::string(20, ' ') + "key TEXT PRIMARY KEY,\n" + std::string(20, ' ') +
                               "value TEXT NOT NULL\n" + std::string(16, ' ') + ");\n" + std::string(12, ' ');
  EXPECT_EQ(m[1].sql, settings);
  // The first migration is checked by its beginning, its index statement and its end, and the
  // length of 474 guards the part between them.
  EXPECT_TRUE(m[0].sql.starts_with("\n" + std::string(16, ' ') + "CREATE TABLE IF NOT EXISTS ocr_records (\n"));
  EXPECT_NE(m[0].sql.find("\n" + std::string(16, ' ') +
                          "CREATE INDEX IF NOT EXISTS idx_created_at ON ocr_records(created_at DESC);\n" +
                          std::string(12, ' ')),
            std::string::npos);
  EXPECT_TRUE(m[0].sql.ends_with(";\n" + std::string(12, ' ')));
}

}  // namespace
