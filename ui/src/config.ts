// Addresses and fixed values of the page, kept in one place.

/** Version text shown by the page. */
export const APP_VERSION = "0.1.123";

/** Default base address of the cloud OCR service. */
export const CLOUD_BASE_URL = "https://api.tavlo.brasmoor.com";

/** Public web site of the cloud OCR service. */
export const CLOUD_SITE_URL = "https://tavlo.brasmoor.com";

/** Licences page of the cloud service, opened on mobile instead of the licences dialog. */
export const CLOUD_LICENSES_URL = "https://tavlo.brasmoor.com/licenses";

/** "Learn more" next to the simple engine: the status section of its project page. */
export const ZELN_LEARN_MORE_URL = "https://github.com/brasmoor/zeln#status";

/** Installation guides of the external tools. */
export const GUIDE_URLS = {
  tesseract: "https://tesseract-ocr.github.io/tessdoc/Installation.html",
  pandoc: "https://pandoc.org/installing.html",
  argos: "https://github.com/argosopentech/argos-translate#installation",
} as const;

/** Cloud request time-out used until a stored one is loaded, in milliseconds. */
export const DEFAULT_SAAS_TIMEOUT_MS = 120000;

/** pip's bootstrap script, fetched by the first command of the Argos Translate guide. */
export const PIP_BOOTSTRAP_URL = "https://bootstrap.pypa.io/get-pip.py";
