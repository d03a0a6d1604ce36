# Sourced by the set-up scripts: makes sure the Debian packages are present.
# As root it installs what is missing; otherwise it prints the one command to run.
OMBRIVE_PACKAGES="cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev \
libcli11-dev nlohmann-json3-dev clang-14 libclang-rt-14-dev locales libhdf5-dev python3-h5py \
python3-tables qt6-translations-l10n qt6-charts-dev qt6-svg-dev pybind11-dev python3-dev \
python3-numpy python3-pandas python3-pytest clang-format-14 libgdal-dev librsvg2-dev \
hdf5-filter-plugin python3-geopandas python3-matplotlib python3-nbformat"

ombrive_missing_packages() {
    local missing="" p
    for p in $OMBRIVE_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing="$missing $p"
    done
    echo "$missing"
}

ombrive_ensure_packages() {
    local missing
    missing="$(ombrive_missing_packages)"
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        echo "Installing:$missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get install -y -qq $missing
    else
        echo "Missing Debian packages. Install them with:" >&2
        echo "  sudo apt-get install -y$missing" >&2
        exit 1
    fi
}
