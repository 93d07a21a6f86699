# Precompiled headers: the library headers nearly every file pulls in are
# parsed once per tree instead of once per file. The lists hold <...> headers
# only, so the precompiled file is the same in every checkout and ccache shares
# it (scripts/build and scripts/sanitize set the sloppiness ccache needs).
# Configure with -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to build without them,
# e.g. to find a file that forgets an include.
set(DRAVIK_PCH_CORE
  <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <functional> <map> <memory>
  <mutex> <optional> <stdexcept> <string> <thread> <vector>
  <fmt/format.h> <nlohmann/json.hpp> <spdlog/spdlog.h>
  <QByteArray> <QObject> <QString>)
set(DRAVIK_PCH_GUI
  <QHBoxLayout> <QLabel> <QMouseEvent> <QPainter> <QPainterPath> <QPointer>
  <QPushButton> <QVBoxLayout> <QWidget>)
set(DRAVIK_PCH_TEST <gtest/gtest.h> <QTemporaryDir>)

# GCC only takes a precompiled header built with the same flags and macros, so
# targets share one where those match: the core's for the programs and tools,
# the GUI library's for the GUI program, one test program's for the others.
function(dravik_reuse_pch target from)
  if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
