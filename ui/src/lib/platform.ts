// Platform flags of the page from the shell's operating-system type and the user agent.

export interface PlatformFlags {
  isWindows: boolean;
  isLinux: boolean;
  isMobile: boolean;
  /** Class for the document body: "platform-linux", "platform-mobile" or none. */
  bodyClass: "platform-linux" | "platform-mobile" | null;
}

/** `osType` is null when the shell's information could not be read. */
export function platformFlags(osType: string | null, userAgent: string): PlatformFlags {
  const ua = userAgent.toLowerCase();
  let isMobile = false;
  let bodyClass: PlatformFlags["bodyClass"] = null;
  if (osType !== null) {
    if (osType === "ios" || osType === "android") {
      isMobile = true;
      bodyClass = "platform-mobile";
    } else if (osType === "linux") {
      bodyClass = "platform-linux";
    }
  } else {
    if (ua.includes("linux") && !ua.includes("android")) bodyClass = "platform-linux";
    if (
      ua.includes("android") ||
      ua.includes("iphone") ||
      ua.includes("ipad") ||
      (ua.includes("mobile") && (ua.includes("linux") || ua.includes("darwin")))
    ) {
      isMobile = true;
      bodyClass = "platform-mobile";
    }
  }
  return {
    isWindows: ua.includes("windows"),
    isLinux: !ua.includes("windows") && !ua.includes("mac"),
    isMobile,
    bodyClass,
  };
}
