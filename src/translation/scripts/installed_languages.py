# Prints the codes of every language that an installed package translates from or into,
# sorted and joined by ",".
import argostranslate.package

try:
    codes = set()
    for package in argostranslate.package.get_installed_packages():
        codes.add(package.from_code)
        codes.add(package.to_code)
    print(",".join(sorted(codes)))
except Exception as e:
    print(f"Error: {e}")
