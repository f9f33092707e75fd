// Scalar.h - constant leaves: one value, or one value per channel; on the GPU each is a uniform
// with a generated name.
#pragma once

#include "imagemath/ExprBase.h"
#include "sdk/core/String.h"
#include "sdk/gl/expr/GlExprInterface.h"
#include "sdk/gl/wrap/Program.h"

#include <Eigen/Core>

#include <cctype>
#include <string>
#include <typeinfo>

namespace Tervanix::ImageMath
{
	template <typename T>
	class Scalar;
	template <typename T, int N>
	class ChannelWiseScalar;

	namespace internal
	{
		/// The run-time type name of T without a leading '*' and without whitespace ("d" for double).
		template <typename T>
		std::string typeText()
		{
			const char* name = typeid(T).name();
			if (*name == '*')
				++name;
			std::string out;
			for (; *name; ++name)
				if (!std::isspace(static_cast<unsigned char>(*name)))
					out += *name;
			return out;
		}

		/// The GPU face shared by both constant leaves. S provides the value's address (valueKey()),
		/// stem, counter key, GLSL type and the uniform setter (setUniform()).
		template <typename S>
		class ConstantGl : public GlExprInterface
		{
		public:
			std::string evalString(bool tagFirst) const override
			{
				if (tagFirst)
					tagAndAssignNamesHelper(*this, "");
				return name;
			}

			void tagAndAssignNames(Tags& tags, Counters& counters, const std::string& prefix) const override
			{
				tagPrefix = prefix;
				const TaggingIndex key{self().valueKey(), std::nullopt};
				if (const auto it = tags.find(key); it != tags.end())
				{
					name = *static_cast<const std::string*>(it->second);
					ownsUniform = false;
					return;
				}
				ownsUniform = true;
				int& counter = counters[S::counterKey()];
				const int number = counter++;
				name = prefix + S::stem() + typeText<typename S::ValueType>() + std::to_string(number);
				tags.emplace(key, static_cast<const void*>(&name));
			}

			void getUniformDefinitionList(std::string& out, const std::vector<int>&, const std::string&) const override
			{
				if (ownsUniform)
					out += "uniform " + S::glslType() + " " + name + ";\n";
			}
			void getVariableDefinitionList(std::string&, const std::vector<int>&, const std::string&) const override {}

			bool setArguments(GL::Program& program, const std::vector<int>&, const std::string& prefix) const override
			{
				if (!ownsUniform)
					return false;
				const std::string uniform = tagPrefix.empty() ? prefix + name : String::replaceAllCopy(name, tagPrefix, prefix);
				self().setUniform(program, uniform);
				return true;
			}

			std::vector<GlExprInterface*> children() override { return {}; }
			std::vector<const GlExprInterface*> children() const override { return {}; }
			bool setMagFilter(unsigned) override { return false; }
			bool setWrap(unsigned) override { return false; }
			const ExprInterface& exprInterface() const override { return self(); }

			/// The uniform's name, "uninitialized" until tagged.
			mutable std::string name = "uninitialized";
			/// The prefix of the latest tagging pass.
			mutable std::string tagPrefix;
			/// True when this leaf declares and sets the uniform.
			mutable bool ownsUniform = false;

		private:
			const S& self() const { return static_cast<const S&>(*this); }
		};

		/// The CPU face that every constant shares: it is its own CPU copy, reads no image and runs
		/// on any number of threads.
		template <typename S>
		class ConstantCpu
		{
		public:
			template <typename E>
			S toCpu() const
			{
				return static_cast<const S&>(*this);
			}
			int cpuMaxThreads() const { return 1 << 30; }
			static constexpr bool kPointwise = true;
			template <typename P>
			bool singleSource(const TypedImage<P>*&) const
			{
				return true;
			}
			template <typename P>
			S rebound(const TypedImage<P>*, TypedImage<P>*) const
			{
				return static_cast<const S&>(*this);
			}
		};

		template <typename S>
		using ScalarGl = ConstantGl<S>;
		template <typename S>
		using ChannelWiseScalarGl = ConstantGl<S>;
	}

	template <typename T>
	class Scalar : public ExprBaseTpl<Scalar<T>>, public ExprInterface, public internal::ConstantGl<Scalar<T>>, public internal::ConstantCpu<Scalar<T>>
	{
	public:
		using ValueType = T;

		explicit Scalar(T value)
			: m_value(value)
		{
		}

		T value() const { return m_value; }
		const void* valueKey() const { return &m_value; }
		static const char* stem() { return "scalar"; }
		static std::type_index counterKey() { return typeid(Scalar<T>); }
		static std::string glslType() { return "float"; }
		void setUniform(GL::Program& program, const std::string& uniform) const { program.setArgument<double>(uniform.c_str(), static_cast<double>(m_value)); }

		ImageDescriptor imgDesc() const override { return ImageDescriptor(ImageDescriptor::Double, 1, 1, 1, 1); }
		int numImgs() const override { return 0; }
		int deviceStrategy() const override { return DeviceStrategy::Auto; }

		// CPU evaluation.
		double cpuAt(std::int64_t, int, int) const { return static_cast<double>(m_value); }
		bool cpuCheck(const Vector3i64&, int, std::string&) const { return true; }

	private:
		T m_value;
	};

	template <typename T, int N>
	class ChannelWiseScalar : public ExprBaseTpl<ChannelWiseScalar<T, N>>, public ExprInterface, public internal::ConstantGl<ChannelWiseScalar<T, N>>, public internal::ConstantCpu<ChannelWiseScalar<T, N>>
	{
	public:
		using ValueType = T;
		using Vector = Eigen::Matrix<T, N, 1>;

		explicit ChannelWiseScalar(const Vector& value)
			: m_value(value)
		{
		}

		const Vector& value() const { return m_value; }
		const void* valueKey() const { return &m_value; }
		static const char* stem() { return "channelWiseScalar"; }
		/// All channel-wise scalars of one element type share a counter, whatever their channels.
		static std::type_index counterKey() { return typeid(ChannelWiseScalar<T, -1>); }
		static std::string glslType() { return "vec" + std::to_string(N); }
		void setUniform(GL::Program& program, const std::string& uniform) const { program.setArgument<Eigen::Matrix<double, N, 1>>(uniform.c_str(), m_value.template cast<double>()); }

		ImageDescriptor imgDesc() const override { return ImageDescriptor(ImageDescriptor::Double, 1, 1, 1, N); }
		int numImgs() const override { return 0; }
		int deviceStrategy() const override { return DeviceStrategy::Auto; }

		double cpuAt(std::int64_t, int c, int) const { return static_cast<double>(m_value[c]); }
		bool cpuCheck(const Vector3i64&, int channels, std::string& why) const
		{
			if (channels <= N)
				return true;
			why = "a channel-wise constant of " + std::to_string(N) + " values cannot serve " + std::to_string(channels) + " channels";
			return false;
		}

	private:
		Vector m_value;
	};
}
