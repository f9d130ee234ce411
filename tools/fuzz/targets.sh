# shellcheck shell=bash
# The libFuzzer targets, sourced by tools/fuzz/build.sh, run-long.sh and
# tools/ci.d/fuzz.sh: each target's sources beside its entry point
# tools/fuzz/<target>.cpp, and the seed corpus it starts from.
declare -A FUZZ_SOURCES=(
  [fuzz_directory_records]="directory/browsecountyfeed.cpp directory/countrylist.cpp directory/statelist.cpp directory/countylist.cpp directory/flatarrayscanner.cpp core/jsonsyntax.cpp"
  [fuzz_stored_list]="library/feedrecordcodec.cpp library/feedrecord.cpp directory/coordinatetext.cpp"
  [fuzz_http_request]="server/httprequestparser.cpp"
  [fuzz_form_data]="server/formdata.cpp"
)
FUZZ_TARGETS=(fuzz_directory_records fuzz_stored_list fuzz_http_request fuzz_form_data)

# fuzz_seeds TARGET ROOT: the seed folder of TARGET.
fuzz_seeds() {
  case $1 in
    fuzz_http_request) echo "$2/tests/fixtures/server/fuzz-seeds/http" ;;
    fuzz_form_data) echo "$2/tests/fixtures/server/fuzz-seeds/form" ;;
    *) echo "$2/tests/fixtures/directory/fuzz-seeds" ;;
  esac
}
