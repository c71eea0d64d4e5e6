# Prints the codes of every language that a downloadable package translates from or into,
# sorted and joined by ",", after refreshing the package index.
import argostranslate.package

try:
    argostranslate.package.update_package_index()
    codes = set()
    for package in argostranslate.package.get_available_packages():
        codes.add(package.from_code)
        codes.add(package.to_code)
    print(",".join(sorted(codes)))
except Exception as e:
    print(f"Error: {e}")
