// The floor under the idle program: a bare Qt program (offscreen or on an X server) whose only
// work is a 5 ms timer that does nothing. Run by idle_bench, which measures
// its CPU share the same way as the program's.
//   idle_floor [mode]
//     repeat   (default) a window and a repeating 5 ms timer
//     restart  a window and a 5 ms single-shot timer started again on every tick
//     core     no window, no widgets: QCoreApplication and a repeating 5 ms timer

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <memory>

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "repeat";
    const bool core = std::strcmp(mode, "core") == 0;
    const bool restart = std::strcmp(mode, "restart") == 0;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<QWidget> window;
    if (core) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
        window = std::make_unique<QWidget>();
        window->resize(1024, 768);
        window->show();
    }
    QTimer timer;
    timer.setInterval(5);
    if (restart) {
        // Stopped at the start of each tick and started again at its end.
        QObject::connect(&timer, &QTimer::timeout, [&timer] {
            timer.stop();
            timer.start();
        });
    }
    timer.start();
    return app->exec();
}
