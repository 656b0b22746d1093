# Fails when the Windows module imports anything but Windows system DLLs (for example the
# MinGW runtime: libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll, or zlib1.dll).
# Usage: cmake -DOBJDUMP=<objdump> -DMODULE=<dll> -P CheckModuleImports.cmake
cmake_minimum_required(VERSION 3.22)
execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)

if (failed)
    message(FATAL_ERROR "cannot read ${MODULE}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
set(system advapi32 comctl32 comdlg32 crypt32 d2d1 dwrite dxgi gdi32 imm32 kernel32 msvcrt ole32
           oleaut32 rpcrt4 shell32 shlwapi ucrtbase user32 uuid version winmm wininet winspool ws2_32
           wsock32)
set(foreign)

foreach (line IN LISTS lines)
    string(REGEX REPLACE "DLL Name: ([^ \r]+).*" "\\1" dll "${line}")
    string(TOLOWER "${dll}" name)
    string(REGEX REPLACE "\\.dll$" "" name "${name}")

    if (NOT name IN_LIST system AND NOT name MATCHES "^api-ms-win-")
        list(APPEND foreign "${dll}")
    endif()
endforeach()

list(LENGTH lines count)

if (count EQUAL 0)
    message(FATAL_ERROR "no imports found in ${MODULE}")
elseif (foreign)
    message(FATAL_ERROR "${MODULE} imports non-system DLLs: ${foreign}")
endif()

message(STATUS "${count} imports, all Windows system DLLs")
