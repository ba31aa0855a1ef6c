# Lays out the page from its sources (cmake -P; see CMakeLists.txt): the
# worker's script is one function whose source the page hands to a Worker,
# so that no script is fetched by URL after the page has loaded.
file(MAKE_DIRECTORY ${PAGE})
configure_file(${SOURCE}/index.html ${PAGE}/index.html @ONLY)
configure_file(${SOURCE}/kelvane.css ${PAGE}/kelvane.css COPYONLY)

file(READ ${LIST} list_hex HEX)
file(READ ${SOURCE}/page.js page)
file(WRITE ${PAGE}/kelvane.js "\"use strict\";\nconst kShippedListHex = \"${list_hex}\";\n${page}")

file(READ ${ENGINE} engine)
file(READ ${SOURCE}/worker.js worker)
# No fetch for the engine: it would fetch its own WebAssembly from the
# data: URL it carries, which the page's policy refuses (Firefox says so on
# every start), before decoding it in place as it then does anyway.
file(WRITE ${PAGE}/kelvane-worker.js
     "function KelvaneWorkerMain() {\n\"use strict\";\nconst fetch = undefined;\n${engine}\n${worker}\n}\n")
# Every output is new, also those whose bytes stayed, so that what depends
# on them (the zip) is made again.
file(TOUCH ${PAGE}/index.html ${PAGE}/kelvane.css ${PAGE}/kelvane.js ${PAGE}/kelvane-worker.js)
