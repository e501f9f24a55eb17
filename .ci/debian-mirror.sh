# Prints the URI of the Debian archive the system's own apt sources use for its release (the
# entry whose suite is the release's code name, main component); nothing if there is none.
# Sourced by the Debian 13 CI step.
rv93_debian_mirror() {
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || return 1
    local files=() f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && files+=("$f")
    done
    [ ${#files[@]} -gt 0 ] || return 1
    awk -v want="$codename" '
        function flush() {
            if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " want " ") &&
                (" " comps " ") ~ / main / && uris != "" && !found) {
                split(uris, u, " "); print u[1]; found = 1
            }
            types = uris = suites = comps = ""
        }
        FNR == 1 { flush() }
        # One-line format: deb [options] URI suite component...
        FILENAME !~ /\.sources$/ {
            if ($1 == "deb" && !found) {
                i = 2
                if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                uri = $i; suite = $(i + 1); comps = ""
                for (j = i + 2; j <= NF; j++) comps = comps " " $j
                if (suite == want && (comps " ") ~ / main /) { print uri; found = 1 }
            }
            next
        }
        # deb822 format: stanzas separated by blank lines.
        /^[ \t]*$/ { flush(); next }
        /^#/ { next }
        tolower($1) == "types:"      { $1 = ""; types = $0 }
        tolower($1) == "uris:"       { $1 = ""; uris = $0 }
        tolower($1) == "suites:"     { $1 = ""; suites = $0 }
        tolower($1) == "components:" { $1 = ""; comps = $0 }
        END { flush() }
    ' "${files[@]}" | head -n 1
}
