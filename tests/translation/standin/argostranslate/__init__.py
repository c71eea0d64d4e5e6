# A small stand-in for the Argos Translate toolkit, with the surface the application's scripts
# use. Its state lives in the folder named by ARGOS_STANDIN_DATA:
#   source-index.json  what update_package_index() publishes as the package index
#   index.json         the published index: [{"from_code", "to_code", "links"}]
#   installed/         one file per installed package, named "{from}_{to}"
#   events.log         one line per index refresh, download and install
