#include "App/Applications.h"
#include "Korvel/SystemUtils.h"
#include "Views/Form/PagoraApplication.h"

int main(int argc, char** argv) {
    TPagoraApplication app(argc, argv);
    Korvel::UseDotDecimalSeparator();
    StartApplication();
    return 0;
}
