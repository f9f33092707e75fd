// QtTestApplication.h - the one QApplication a widget test needs, made on first use (offscreen
// under CTest) and shared by every test of the executable.
#pragma once

#include <QApplication>

namespace Tervanix
{
	inline QApplication* ensureQtApplication()
	{
		if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
			return existing;
		static int argc = 1;
		static char name[] = "tervanix-test";
		static char* argv[] = {name, nullptr};
		static QApplication application(argc, argv);
		return &application;
	}
}
