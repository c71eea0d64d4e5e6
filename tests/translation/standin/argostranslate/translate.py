from argostranslate import package


def _installed(f, t):
    return any(p.from_code == f and p.to_code == t for p in package.get_installed_packages())


def translate(text, from_code, to_code):
    # Marks the text with the route it took, so that tests see which packages were used.
    if _installed(from_code, to_code):
        return f"[{from_code}>{to_code}]" + text
    if _installed(from_code, "en") and _installed("en", to_code):
        return f"[{from_code}>en>{to_code}]" + text
    raise Exception(f"no installed route from {from_code} to {to_code}")
