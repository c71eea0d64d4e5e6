import { describe, expect, it } from "vitest";
import { CLOUD_BASE_URL } from "../../src/config";
import { decodeSettings, isAcceptableBaseUrl, parseTimeoutMs, settingText } from "../../src/lib/settingsCodec";

describe("decodeSettings", () => {
  it("takes every valid stored value", () => {
    const d = decodeSettings({
      ocrEngine: "tesseract",
      expectSingleChar: "true",
      disableHistory: "false",
      saasEnabled: "true",
      convertOutputFormat: "docx",
      saasBaseUrl: "https://ocr.example.org/v1",
      saasDefaultProvider: "vertex-gemini-3-pro",
      saasRequestTimeoutMs: "30000",
      tesseractPath: "/opt/tesseract",
      defaultPath: "/home/me",
    });
    expect(d).toEqual({
      ocrEngine: "tesseract",
      expectSingleChar: true,
      disableHistory: false,
      saasEnabled: true,
      convertOutputFormat: "docx",
      saasBaseUrl: "https://ocr.example.org/v1",
      saasDefaultProvider: "vertex-gemini-3-pro",
      saasRequestTimeoutMs: 30000,
      overrides: { tesseractPath: "/opt/tesseract", defaultPath: "/home/me" },
    });
  });

  it.each([
    ["ocrEngine", "easyocr"],
    ["ocrEngine", "Tesseract"],
    ["saasBaseUrl", "http://ocr.example.org"],
    ["saasBaseUrl", "javascript:alert(1)"],
    ["saasBaseUrl", "not a url"],
    ["expectSingleChar", ""],
    ["tesseractPath", ""],
  ])("ignores %s = %j", (key, value) => {
    expect(decodeSettings({ [key]: value })).toEqual({ overrides: {} });
  });

  it.each([
    ["convertOutputFormat", "odt"],
    ["saasDefaultProvider", "some-provider-the-service-listed"],
  ])("takes %s = %j as stored, to be checked once its list loads", (key, value) => {
    expect(decodeSettings({ [key]: value })).toEqual({ overrides: {}, [key]: value });
  });

  it.each([
    ["0", undefined],
    ["-5", undefined],
    ["abc", undefined],
    ["1e3", 1000],
    ["1.5", undefined],
    ["", undefined],
    ["250", 250],
  ])("time-out %j reads as %j", (value, expected) => {
    expect(parseTimeoutMs(value)).toBe(expected);
    expect(decodeSettings({ saasRequestTimeoutMs: value }).saasRequestTimeoutMs).toBe(expected);
  });

  it("uses the old model key only while the provider key is absent or empty", () => {
    expect(decodeSettings({ saasDefaultModel: "vertex-gemini-3-pro" }).saasDefaultProvider).toBe("vertex-gemini-3-pro");
    expect(decodeSettings({ saasDefaultProvider: "", saasDefaultModel: "vertex-gemini-3-pro" }).saasDefaultProvider).toBe("vertex-gemini-3-pro");
    expect(decodeSettings({ saasDefaultProvider: "mistral-ocr", saasDefaultModel: "vertex-gemini-3-pro" }).saasDefaultProvider).toBe("mistral-ocr");
    expect(decodeSettings({ saasDefaultProvider: "listed-by-service", saasDefaultModel: "vertex-gemini-3-pro" }).saasDefaultProvider).toBe("listed-by-service");
  });

  it("turns a flag on only for the text true", () => {
    expect(decodeSettings({ disableHistory: "TRUE" }).disableHistory).toBe(false);
    expect(decodeSettings({ disableHistory: "true" }).disableHistory).toBe(true);
  });
});

describe("cloud base address", () => {
  it.each([
    [CLOUD_BASE_URL, true],
    ["https://ocr.example.org", true],
    ["http://127.0.0.1:8080", true],
    ["http://localhost:3000/api", true],
    ["http://[::1]:9000", true],
    ["http://ocr.example.org", false],
    ["http://127.0.0.1.evil.example", false],
    ["ftp://ocr.example.org", false],
    ["file:///etc/passwd", false],
  ])("%s acceptable: %s", (url, ok) => {
    expect(isAcceptableBaseUrl(url)).toBe(ok);
  });
});

describe("settingText", () => {
  it.each([
    [true, "true"],
    [false, "false"],
    [120000, "120000"],
    ["paddleocr", "paddleocr"],
  ])("%j is stored as %j", (v, text) => {
    expect(settingText(v)).toBe(text);
  });
});
