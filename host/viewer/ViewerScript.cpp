// ViewerScript.cpp - running scripted viewer sessions through the window's own widgets.
#include "host/viewer/ViewerScript.h"

#include "host/DataFiles.h"
#include "host/PictureFile.h"
#include "host/viewer/ViewerWindow.h"

#include "sdk/core/StringUtils.h"
#include "sdk/gl/controllers/AlgorithmController.h"
#include "sdk/gl/controllers/DefaultAlgorithmController.h"
#include "sdk/gl/widgets/DisplayGlWidget.h"
#include "sdk/gl/widgets/DisplayWidgetMulti.h"
#include "sdk/gl/widgets/View.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPushButton>
#include <QWheelEvent>

#include <cmath>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace Tervanix::Host
{
	namespace
	{
		// Holds what one scripted session keeps between lines: the chosen view, the mouse buttons
		// held and the last mouse position. Each line is parsed into m_words and read left to
		// right through word(), so an event command reaches the display widget just as a user's
		// input would.
		class Session
		{
		public:
			Session(ViewerWindow& window, std::ostream& log, const std::string& scriptFile)
				: m_window(window)
				, m_log(log)
				, m_scriptFile(scriptFile)
			{
			}

			// Runs one script line. It throws std::runtime_error on an unknown command, a missing
			// or bad argument or a leftover word, and the caller adds the line number.
			void run(const std::string& line)
			{
				std::istringstream in(line);
				std::vector<std::string> words;
				for (std::string w; in >> w;)
				{
					// A word that starts with '#' ends the line, even after a command, so "fit #
					// again" runs "fit".
					if (w.front() == '#')
						break;
					words.push_back(w);
				}
				// Blank lines and comment-only lines do nothing, and they do not touch the
				// session's state.
				if (words.empty())
					return;
				m_words = words;
				// Word 0 is the command itself, so argument reading starts at 1.
				m_next = 1;
				// Settles before the command so that world positions are projected with cameras
				// that match what is drawn.
				settle();
				const std::string& command = words.front();
				if (command == "select")
					select(word());
				else if (command == "algorithm")
				{
					AlgorithmController* panel = m_window.openAlgorithm(word());
					settle();
					// Logs the width of the panel's parent widget, which is what the panel's
					// docking gives it.
					m_log << "panel " << m_window.statusMessage() << " (" << panel->parentWidget()->width() << " px wide)\n";
				}
				else if (command == "compute")
				{
					compute();
					settle();
					m_log << "status " << m_window.statusMessage() << "\n";
				}
				else if (command == "list")
				{
					const DataList all = m_window.data();
					// Data are numbered from 1 here, the same numbering that dataNumber() accepts.
					for (std::size_t i = 0; i < all.size(); ++i)
						m_log << "data " << i + 1 << " " << all[i]->name() << "\n";
				}
				else if (command == "close")
					m_window.closeAlgorithm();
				else if (command == "view")
					chooseView(word());
				else if (command == "move")
					mouse(QEvent::MouseMove, position(), Qt::NoButton);
				else if (command == "press" || command == "release" || command == "click")
				{
					const QPoint at = position();
					const Qt::MouseButton button = buttonWord();
					// "click" sends both events, "press" only the press and "release" only the
					// release, all at the same position and button.
					if (command != "release")
						mouse(QEvent::MouseButtonPress, at, button);
					if (command != "press")
						mouse(QEvent::MouseButtonRelease, at, button);
				}
				else if (command == "drag")
				{
					const QPoint from = position();
					if (word() != "to")
						throw std::runtime_error("expected 'to' in a drag");
					// Both positions are read before the optional button, so the word order is POS
					// to POS [BUTTON].
					const QPoint to = position();
					const Qt::MouseButton button = buttonWord();
					// A move to the start comes first, so the widget sees the pointer there before
					// the press.
					mouse(QEvent::MouseMove, from, Qt::NoButton);
					mouse(QEvent::MouseButtonPress, from, button);
					// Several steps, as a hand moves.
					for (int i = 1; i <= 4; ++i)
						mouse(QEvent::MouseMove, from + (to - from) * i / 4, Qt::NoButton);
					mouse(QEvent::MouseButtonRelease, to, button);
				}
				else if (command == "key")
					key(word());
				else if (command == "wheel")
					wheel();
				else if (command == "fit")
					m_window.fitViews();
				else if (command == "save")
				{
					Data& data = dataNumber(word());
					const std::string path = word();
					// A save must not overwrite the running script. The check is skipped when no
					// script file name was given.
					if (!m_scriptFile.empty() && sameFile(path, m_scriptFile))
						throw std::runtime_error("'" + path + "' is the script '" + m_scriptFile + "'; choose another name for the data");
					m_window.save(data, path);
					m_log << "saved " << path << "\n";
				}
				else if (command == "remove")
					m_window.removeData(&dataNumber(word()));
				else if (command == "screenshot")
				{
					const std::string path = word();
					// A screenshot may not replace any file the window loaded or the script
					// itself.
					std::vector<std::string> inputs = m_window.loadedFiles();
					inputs.push_back(m_scriptFile);
					if (const std::string refused = PictureFile::refusal("a screenshot", path, inputs); !refused.empty())
						throw std::runtime_error(refused);
					QImage picture = m_window.screenshot();
					// "view": only the current view's part of the window.
					if (hasWord())
					{
						if (word() != "view")
							throw std::runtime_error("a screenshot takes a path and, for the current view only, 'view'");
						// The screenshot covers the whole window, but viewRect() is in the GL
						// widget's coordinates. The rectangle is therefore shifted by the widget's
						// offset inside the window before cropping.
						picture = picture.copy(m_window.glWidget().viewRect(&view()).translated(m_window.glWidget().mapTo(&m_window, QPoint(0, 0))));
					}
					if (std::string error; !PictureFile::write(picture, path, error))
						throw std::runtime_error("cannot write '" + path + "': " + error);
					m_log << "screenshot " << path << "\n";
				}
				else
					throw std::runtime_error("unknown command '" + command + "'");
				// Every argument must be used: "fit 3" fails with "unexpected '3'".
				if (m_next < m_words.size())
					throw std::runtime_error("unexpected '" + m_words[m_next] + "'");
				// Settles again so that the next line, or a screenshot after the script, sees the
				// command's effect drawn.
				settle();
			}

		private:
			/// Lets the window lay out and draw, so that the views' cameras are current.
			void settle()
			{
				// update() only schedules a repaint, and processEvents() then carries out it and
				// any pending layout.
				m_window.glWidget().update();
				QApplication::processEvents();
			}

			std::string word()
			{
				// Reports the missing argument by the command's name.
				if (m_next >= m_words.size())
					throw std::runtime_error("'" + m_words.front() + "' needs more arguments");
				return m_words[m_next++];
			}

			bool hasWord() const { return m_next < m_words.size(); }

			double number()
			{
				// Parses one word as a double and rejects trailing characters ("12abc" uses 2 of 5
				// characters), text that std::stod cannot parse or that is out of range (used
				// reset to 0), and "inf" or "nan" through the isfinite test.
				const std::string text = word();
				std::size_t used = 0;
				double value = 0.0;
				try
				{
					value = std::stod(text, &used);
				}
				catch (const std::exception&)
				{
					used = 0;
				}
				if (used != text.size() || !std::isfinite(value))
					throw std::runtime_error("'" + text + "' is not a number");
				return value;
			}

			Data& dataNumber(const std::string& text)
			{
				// Turns a 1-based data number into the window's data. Text that std::stoul cannot
				// parse gives 0, so it fails the range check along with 0 and numbers beyond the
				// count.
				const DataList all = m_window.data();
				std::size_t n = 0;
				try
				{
					n = std::stoul(text);
				}
				catch (const std::exception&)
				{
					n = 0;
				}
				if (n < 1 || n > all.size())
					throw std::runtime_error("there is no data " + text + " (" + std::to_string(all.size()) + " loaded)");
				return *all[n - 1];
			}

			void select(const std::string& what)
			{
				if (what == "none")
					m_window.select(DataList());
				else if (what == "all")
					m_window.select(m_window.data());
				else
				{
					DataList chosen;
					// A comma-separated list such as "1,3" selects exactly those data, and any bad
					// number aborts before the selection changes.
					for (const std::string& n : String::split(what, ","))
						chosen.add(&dataNumber(n));
					m_window.select(chosen);
				}
			}

			void compute()
			{
				// Only a DefaultAlgorithmController panel offers a compute button, and a hidden
				// button counts as none. The click then runs whatever the panel connected to it.
				auto* panel = dynamic_cast<DefaultAlgorithmController*>(m_window.controller());
				if (!panel)
					throw std::runtime_error("no algorithm panel is open");
				if (!panel->computeButton() || panel->computeButton()->isHidden())
					throw std::runtime_error("the open panel has no compute button");
				panel->computeButton()->click();
			}

			void chooseView(const std::string& name)
			{
				DisplayWidgetMulti& display = m_window.display();
				GUI::View* view = nullptr;
				if (name == "3d")
					view = display.view3D(0);
				else if (name == "2d")
					view = display.view2D(0);
				else if (name == "axial")
					view = display.sliceView(0);
				else if (name == "coronal")
					view = display.sliceView(1);
				else if (name == "sagittal")
					view = display.sliceView(2);
				else
				{
					const std::vector<GUI::View*> all = display.views();
					// Any other name is a 1-based index into every view of the display. Text that
					// std::atoi reads as 0 or a number out of range leaves view null and is
					// reported.
					const int n = std::atoi(name.c_str());
					if (n >= 1 && n <= static_cast<int>(all.size()))
						view = all[static_cast<std::size_t>(n - 1)];
				}
				if (!view)
					throw std::runtime_error("no view '" + name + "'");
				// The choice lasts for the following lines until another "view" command.
				m_view = view;
			}

			GUI::View& view()
			{
				// Positions and view screenshots use the 3-D view when no view was chosen.
				if (!m_view)
					chooseView("3d");
				return *m_view;
			}

			/// A position in the current view's pixels (origin top left).
			QPoint position()
			{
				if (hasWord() && m_words[m_next] == "world")
				{
					++m_next;
					// One after the other: the order of evaluation of arguments is unspecified.
					const double x = number();
					const double y = number();
					const double z = number();
					const Eigen::Vector3d world(x, y, z);
					const GL::ViewState& state = view().glView()->viewState();
					const Eigen::Vector3d window = state.project(world);
					// Projection gives window coordinates with the origin at the bottom left. The
					// code subtracts the viewport's left edge, flips y against the viewport's top
					// edge and takes 0.5 off to go from pixel centres to pixel indices. For a
					// viewport (0,0,400,300), a point projected to (200.5,150.5) becomes
					// (200,149).
					return QPoint(static_cast<int>(std::lround(window.x() - 0.5 - state.viewport()[0])), static_cast<int>(std::lround(state.viewport()[1] + state.viewport()[3] - window.y() - 0.5)));
				}
				const double x = number();
				const double y = number();
				return QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
			}

			Qt::MouseButton buttonWord()
			{
				// With no word left the button is the left one, so "click 10 20" is a left click.
				if (!hasWord())
					return Qt::LeftButton;
				const std::string b = word();
				if (b == "left")
					return Qt::LeftButton;
				if (b == "right")
					return Qt::RightButton;
				if (b == "middle")
					return Qt::MiddleButton;
				throw std::runtime_error("unknown button '" + b + "'");
			}

			QPoint toWidget(const QPoint& local)
			{
				// View-local pixels plus the view's top-left corner within the GL widget give
				// widget coordinates.
				return m_window.glWidget().viewRect(&view()).topLeft() + local;
			}

			void mouse(QEvent::Type type, const QPoint& local, Qt::MouseButton button)
			{
				// m_held is updated before the event is built, so a press event already lists its
				// own button among those held and a release event no longer lists it, as real Qt
				// events do.
				if (type == QEvent::MouseButtonPress)
					m_held |= button;
				else if (type == QEvent::MouseButtonRelease)
					m_held &= ~Qt::MouseButtons(button);
				// Remembered so that "wheel" turns at the last mouse position.
				m_lastLocal = local;
				DisplayGlWidget& widget = m_window.glWidget();
				const QPointF at(toWidget(local));
				QMouseEvent event(type, at, widget.mapToGlobal(at.toPoint()), button, m_held, Qt::NoModifier);
				QApplication::sendEvent(&widget, &event);
			}

			void key(const std::string& name)
			{
				const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(name));
				if (sequence.isEmpty())
					throw std::runtime_error("unknown key '" + name + "'");
				// The first key of the sequence packs the key and its modifiers into one int. The
				// modifier mask splits them apart, so "Ctrl+Z" sends Z with the Control modifier.
				const int code = sequence[0];
				DisplayGlWidget& widget = m_window.glWidget();
				QKeyEvent press(QEvent::KeyPress, code & ~Qt::KeyboardModifierMask, Qt::KeyboardModifiers(code & Qt::KeyboardModifierMask));
				QApplication::sendEvent(&widget, &press);
				QKeyEvent release(QEvent::KeyRelease, code & ~Qt::KeyboardModifierMask, Qt::KeyboardModifiers(code & Qt::KeyboardModifierMask));
				QApplication::sendEvent(&widget, &release);
			}

			/// One wheel event of a notch (angle delta 120) per notch asked for.
			void wheel()
			{
				// The notch count is truncated (2.7 gives 2), and its sign sets the direction.
				// Zero sends no event.
				const int notches = static_cast<int>(number());
				Qt::KeyboardModifiers modifiers = Qt::NoModifier;
				if (hasWord())
				{
					if (word() != "ctrl")
						throw std::runtime_error("the wheel takes only 'ctrl'");
					modifiers = Qt::ControlModifier;
				}
				DisplayGlWidget& widget = m_window.glWidget();
				const QPointF at(toWidget(m_lastLocal));
				for (int i = 0; i < std::abs(notches); ++i)
				{
					// Each event carries the buttons still held, so a wheel turn during a drag is
					// seen as one.
					QWheelEvent event(at, widget.mapToGlobal(at.toPoint()), QPoint(), QPoint(0, notches > 0 ? 120 : -120), m_held, modifiers, Qt::NoScrollPhase, false);
					QApplication::sendEvent(&widget, &event);
				}
			}

			ViewerWindow& m_window;
			std::ostream& m_log;
			const std::string m_scriptFile;
			// m_words and m_next belong to the current line, while m_view, m_held and m_lastLocal
			// last for the whole script.
			std::vector<std::string> m_words;
			std::size_t m_next = 0;
			GUI::View* m_view = nullptr;
			Qt::MouseButtons m_held = Qt::NoButton;
			QPoint m_lastLocal;
		};
	}

	void runViewerScript(ViewerWindow& window, const std::vector<std::string>& lines, std::ostream& log, const std::string& scriptFile)
	{
		// One session serves all lines, so the chosen view, held buttons and mouse position carry
		// from line to line.
		Session session(window, log, scriptFile);
		for (std::size_t i = 0; i < lines.size(); ++i)
		{
			try
			{
				session.run(lines[i]);
			}
			catch (const std::exception& e)
			{
				// The first failing line stops the script. Its 1-based number and text are added
				// to the message.
				throw std::runtime_error("script line " + std::to_string(i + 1) + " ('" + lines[i] + "'): " + e.what());
			}
		}
	}

	std::string viewerScriptUsage()
	{
		return "Script commands, one per line ('#' starts a comment). N is a data number, counted from 1 in\n"
			   "loading order; POS is 'X Y' in the current view's pixels (origin top left) or 'world X Y Z';\n"
			   "BUTTON is left (the default), right or middle.\n"
			   "  select all|none|N[,N...]      select data\n"
			   "  algorithm ID                  open the algorithm's panel; logs its status line and width\n"
			   "  compute                       press the panel's compute button; logs the status line\n"
			   "  close                         close the panel\n"
			   "  view 3d|2d|axial|coronal|sagittal|N   the view that POS and screenshots refer to\n"
			   "  move POS                      move the mouse\n"
			   "  press|release|click POS [BUTTON]\n"
			   "  drag POS to POS [BUTTON]\n"
			   "  key NAME                      press and release a key, such as Delete (removes the nodes in\n"
			   "                                the green circle)\n"
			   "  wheel NOTCHES [ctrl]          turn the wheel at the last mouse position\n"
			   "  fit                           fit the views to the data\n"
			   "  save N PATH                   save data N to PATH, any name but the script's\n"
			   "  remove N                      remove data N\n"
			   "  screenshot PATH [view]        write the window, or with 'view' the current view only, to\n"
			   "                                PATH, a .png file other than the files loaded and the script\n"
			   "  list                          log the data's names\n";
	}

	std::vector<std::string> readViewerScript(const std::string& path)
	{
		std::ifstream in(path);
		if (!in)
			throw std::runtime_error("cannot read the script '" + path + "'");
		std::vector<std::string> lines;
		// Every line is kept, blank or comment-only ones included, so the line numbers in errors
		// match the file's own lines.
		for (std::string line; std::getline(in, line);)
			lines.push_back(line);
		return lines;
	}
}
