# Where the service lives: configuration values of the build. The defaults
# point at the local service stand-in, so a default build runs end to end on
# one machine; a release build passes the production values.
set(PAGORA_WEB_SITE "http://127.0.0.1:37800" CACHE STRING "The web application's base address (no trailing /)")
set(PAGORA_API_HOST "http://127.0.0.1:37800" CACHE STRING "The API host; the API base is this + /v1/")
set(PAGORA_ACCOUNT_SITE "http://127.0.0.1:37800/account" CACHE STRING "Account site (sign-up, forgotten password)")
set(PAGORA_HELP_SITE "http://127.0.0.1:37800/help" CACHE STRING "Help site (tutorial)")
set(PAGORA_COMPANY_SITE "http://127.0.0.1:37800/company" CACHE STRING "Company website (home page)")
set(PAGORA_SUPPORT_EMAIL "support@pagora.example" CACHE STRING "Support mailbox")

function(pagora_generate_service_config output)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/ServiceConfig.h.in ${output} @ONLY)
endfunction()
