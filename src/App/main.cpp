#include "App/Applications.h"
#include "Korvel/SystemUtils.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Korvel::UseDotDecimalSeparator();
    StartApplication();
    return 0;
}
