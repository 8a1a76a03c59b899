#!/usr/bin/env bash
# Each window knows only the windows it owns: the main frame its boards, the
# program all of them. No window module includes the program, or a window it
# does not own, so that a window tells what happened by a signal instead of
# calling the window that answers. Prints each include that breaks the rule.
set -euo pipefail
windows=$1
# module: the window headers it may include
declare -A allowed=(
    [boardwindow]="boardnarrator"
    [boardnarrator]="boardwindow"
    [mainframe]="boardwindow"
    [windialog]=""
    [aboutdialog]=""
    [splashwindow]=""
    [cardcontrol]=""
)
window_headers="program|mainframe|boardwindow|boardnarrator|windialog|aboutdialog|splashwindow"
status=0
for module in "${!allowed[@]}"; do
    for file in "$windows/$module.cpp" "$windows/$module.h"; do
        while IFS= read -r header; do
            [ "$header" = "$module" ] && continue
            case " ${allowed[$module]} " in *" $header "*) continue ;; esac
            echo "$file includes windows/$header.h"
            status=1
        done < <(grep -oE "^#include \"windows/($window_headers)\.h\"" "$file" | sed -E 's|.*windows/([a-z]+)\.h"|\1|')
    done
done
exit $status
