#!/usr/bin/env bash
# Adds glyphtide to the desktop's application menu with its icon, for the current user.
#
#   bash install-desktop-integration.sh [path/to/glyphtide-or-AppImage] [path/to/icon.png]
#
# Without arguments the program is looked for beside this script (glyphtide, then
# glyphtide*.AppImage) and on the search path; the icon beside this script (glyphtide.png,
# then 128x128.png) and in the program's resource folder.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exec_path="${1:-}"
icon_source="${2:-}"

if [ -z "$exec_path" ]; then
  if [ -x "$here/glyphtide" ]; then
    exec_path="$here/glyphtide"
  else
    for candidate in "$here"/glyphtide*.AppImage; do
      if [ -f "$candidate" ]; then
        exec_path="$candidate"
        break
      fi
    done
  fi
fi
if [ -z "$exec_path" ] && command -v glyphtide >/dev/null 2>&1; then
  exec_path="$(command -v glyphtide)"
fi
if [ -z "$exec_path" ] || [ ! -f "$exec_path" ]; then
  echo "glyphtide was not found. Pass the path of the program or AppImage as the first argument." >&2
  exit 1
fi
exec_path="$(cd "$(dirname "$exec_path")" && pwd)/$(basename "$exec_path")"
chmod u+x "$exec_path" 2>/dev/null || true

if [ -z "$icon_source" ]; then
  prefix="$(dirname "$(dirname "$exec_path")")"
  for candidate in "$here/glyphtide.png" "$here/128x128.png" "$(dirname "$exec_path")/128x128.png" \
                   "$prefix/lib/glyphtide/128x128.png"; do
    if [ -f "$candidate" ]; then
      icon_source="$candidate"
      break
    fi
  done
fi

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
applications="$data_home/applications"
icons="$data_home/icons/hicolor/128x128/apps"
mkdir -p "$applications"

icon_entry="glyphtide"
if [ -n "$icon_source" ] && [ -f "$icon_source" ]; then
  mkdir -p "$icons"
  cp -- "$icon_source" "$icons/glyphtide.png"
else
  echo "No icon found; the menu entry uses the theme's icon named glyphtide." >&2
fi

# Desktop-entry Exec values quote arguments with double quotes and escape \ " ` $ inside them.
quoted_exec="$(printf '%s' "$exec_path" | sed -e 's/[\\"`$]/\\&/g')"

desktop_file="$applications/glyphtide.desktop"
cat > "$desktop_file" <<ENTRY
[Desktop Entry]
Name=glyphtide
Comment=Convert images to text using OCR
Exec="$quoted_exec"
Icon=$icon_entry
Type=Application
Categories=Utility;Graphics;
Terminal=false
StartupWMClass=glyphtide
ENTRY
chmod 0644 "$desktop_file"

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$applications" || true
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -d "$data_home/icons/hicolor" ]; then
  gtk-update-icon-cache -f -t "$data_home/icons/hicolor" >/dev/null 2>&1 || true
fi

echo "Installed $desktop_file"
echo "Program: $exec_path"
