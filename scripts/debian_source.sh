# Sourced by the fetch scripts. Downloads one Debian bookworm source package into a cache folder,
# from the archive this system already installs from, with the package's files checked against
# the archive's signed index by apt. The system's apt configuration is left untouched: the
# source index goes to CACHE/apt.
# Usage: debian_source_download PACKAGE CACHE LOG  (status 1, with the reason on stderr, on failure)
debian_source_download() {
    local package=$1 cache=$2 log=$3 uri=""
    # Either configuration style: deb822 sources or the classic list.
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        uri="$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)"
    fi
    if [[ -z "$uri" && -f /etc/apt/sources.list ]]; then
        uri="$(awk '$1 == "deb" && $0 ~ /bookworm/ && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)"
    fi
    [[ -n "$uri" ]] || { echo "no Debian archive found in /etc/apt" >&2; return 1; }

    local apt_dir="$cache/apt" keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    mkdir -p "$apt_dir/etc" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    {
        printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\n' "$uri"
        [[ -f "$keyring" ]] && printf 'Signed-By: %s\n' "$keyring"
    } >"$apt_dir/etc/src.sources"
    local opts=(-o "Dir::Etc::SourceParts=$apt_dir/etc" -o Dir::Etc::SourceList=/dev/null
                -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)
    if ! { apt-get "${opts[@]}" update &&
           (cd "$cache" && apt-get "${opts[@]}" source --download-only "$package"); } >"$log" 2>&1; then
        echo "could not download the source package $package; apt said:" >&2
        tail -n 20 "$log" >&2
        return 1
    fi
}

# Downloads PACKAGE's source package into CACHE once and unpacks it with Debian's patches applied
# (security fixes among them) into CACHE/NAME-src, whose path it prints. Each FILE named after
# NAME must be there; when they all already are, nothing is downloaded. Status 1 on failure, with
# the reason on stderr prefixed by NAME.
# Usage: debian_source_unpack PACKAGE CACHE NAME FILE...
debian_source_unpack() {
    local package=$1 cache=$2 name=$3
    shift 3
    local src="$cache/$name-src" file missing=""
    for file in "$@"; do [[ -f "$src/$file" ]] || missing=1; done
    if [[ -z "$missing" ]]; then
        echo "$src"
        return 0
    fi
    "$(dirname "${BASH_SOURCE[0]}")/install_packages.sh" apt dpkg-dev xz-utils tar ca-certificates >&2
    debian_source_download "$package" "$cache" "$cache/fetch-$name.log" ||
        { echo "$name: the sources of $package are missing" >&2; return 1; }
    # apt checked the files against the archive's signed index, so the .dsc's own signature is
    # not checked again (that would need the maintainers' keys).
    local dsc
    dsc="$(cd "$cache" && ls -t "${package}"_*.dsc 2>/dev/null | head -n 1)" || true
    [[ -n "$dsc" ]] || { echo "$name: apt left no ${package}_*.dsc in $cache" >&2; return 1; }
    rm -rf "$src"
    if ! (cd "$cache" && dpkg-source --no-check -x "$dsc" "$src") >"$cache/unpack-$name.log" 2>&1; then
        echo "$name: could not unpack $dsc; dpkg-source said:" >&2
        tail -n 20 "$cache/unpack-$name.log" >&2
        return 1
    fi
    for file in "$@"; do
        [[ -f "$src/$file" ]] || { echo "$name: $src/$file missing after unpacking" >&2; return 1; }
    done
    echo "$src"
}
