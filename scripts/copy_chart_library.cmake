# Copies the dashboard's chart library from where scripts/setup installed it
# into the assets beside the programs; without it the page draws its own
# simpler chart.
#   cmake -DSOURCE=<package folder> -DDESTINATION=<assets/lib> -P copy_chart_library.cmake
set(library "${SOURCE}/dist/lightweight-charts.standalone.production.mjs")
if(EXISTS "${library}")
  file(COPY "${library}" "${SOURCE}/LICENSE" DESTINATION "${DESTINATION}")
else()
  message(STATUS "The chart library is not installed (scripts/setup installs it); the dashboard draws a plain chart")
endif()
