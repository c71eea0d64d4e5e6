# Prints the version of the installed argostranslate distribution: from the package metadata
# when it is recorded, else the package's __version__, else "unknown".
try:
    import importlib.metadata as metadata
except Exception:
    try:
        import importlib_metadata as metadata
    except Exception:
        metadata = None

found = False
if metadata is not None:
    try:
        print(metadata.version("argostranslate"))
        found = True
    except Exception:
        found = False

if not found:
    import argostranslate

    print(getattr(argostranslate, "__version__", "unknown"))
