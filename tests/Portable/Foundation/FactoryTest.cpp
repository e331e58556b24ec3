/*
 * Exercises a registry that turns names and positions into newly built objects, for two product
 * families made up here. A builder holds a full dotted name and constructs one type; a
 * registration enters it in the family's registry when constructed and takes it out when
 * destroyed. Look-ups go by the short name after the last dot, while creation goes by position,
 * which shifts as earlier entries leave. The Product tests share one registry, so each must leave
 * it empty for the next one's counts and positions to hold.
 */
#include "Portable/Foundation/Factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Context
{
    int id = 0;
};

// Records what its constructor was given, so a test can tell how it was built. The virtual
// destructor lets a test delete an Alpha or Beta through a Product pointer, and makes dynamic_cast
// possible.
class Product
{
public:
    Product(std::string typeName, Context* context) : typeName(std::move(typeName)), context(context) {}
    virtual ~Product() = default;

    std::string typeName;
    Context* context;
};

// Built from the builder's short name and the context.
class Alpha : public Product
{
public:
    Alpha(const char* typeName, Context* context) : Product(typeName, context) {}
};

// Built from the context alone.
class Beta : public Product
{
public:
    explicit Beta(Context* context) : Product("made without a name", context) {}
};

// A family registered only by static initialisers.
class StaticProduct
{
public:
    explicit StaticProduct(const char* typeName) : typeName(typeName) {}
    std::string typeName;
};

} // namespace

// Sets the arguments that create takes for this family and the raw pointer it returns. The
// specialisation must come before the first use that instantiates the factory templates for
// Product.
template <>
struct ConstructorSignature<Product>
{
    using Type = Product*(Context*);
};

template <>
struct ConstructorSignature<StaticProduct>
{
    using Type = StaticProduct*();
};

namespace {

// As every contraption class does: a static builder and, after it, its static
// registration, made before main runs.
ConstructorImpl<StaticProduct, StaticProduct> staticFirstBuilder("Statics.First");
// Keeps the address of the builder above it. Statics in one source file are initialised in the
// order they are defined and destroyed in reverse, so the builder exists for the whole life of its
// registration.
BuilderRegistration<StaticProduct> staticFirstRegistration(&staticFirstBuilder);
ConstructorImpl<StaticProduct, StaticProduct> staticSecondBuilder("Statics.Group.Second");
BuilderRegistration<StaticProduct> staticSecondRegistration(&staticSecondBuilder);

using ProductFactory = Factory<Product>;

TEST(Constructor, ShortNameIsTheTextAfterTheLastDot)
{
    struct Case
    {
        const char* fullName;
        const char* shortName;
    };
    // Only a dot divides a name, so the slash and spaces stay part of a category. Without a dot
    // the whole name is the short name, and after a trailing dot nothing is left.
    const Case cases[] = {
        {"Buses.M2Bus", "M2Bus"},
        {"Solo", "Solo"},
        {"Input / Output.Auxiliary Audio Inputs.AuxIn1", "AuxIn1"},
        {"a.b.c", "c"},
        {".Lead", "Lead"},
        {"Trailing.", ""},
        {"", ""},
    };
    for (Case const& testCase : cases) {
        ConstructorImpl<Product, Alpha> builder(testCase.fullName);
        EXPECT_STREQ(builder.fullName(), testCase.fullName);
        EXPECT_STREQ(builder.shortName(), testCase.shortName);
    }
}

TEST(Constructor, KeepsItsOwnCopyOfARunTimeName)
{
    std::string scanned = "Plug-ins.Scanned?type=vst";
    ConstructorImpl<Product, Alpha> builder(scanned);
    // Overwrites the characters without changing the length, so a builder that had kept only a
    // pointer into this string would now show a row of x.
    scanned.assign(scanned.size(), 'x');
    EXPECT_STREQ(builder.fullName(), "Plug-ins.Scanned?type=vst");
    EXPECT_STREQ(builder.shortName(), "Scanned?type=vst");
}

TEST(Factory, StaticRegistrationsAreMadeBeforeMainInOrder)
{
    using StaticFactory = Factory<StaticProduct>;
    // Each product type has its own registry, so the Product registrations of the other tests do
    // not count here.
    ASSERT_EQ(StaticFactory::instance().builderCount(), 2);
    EXPECT_EQ(StaticFactory::builderAt(0), &staticFirstRegistration);
    EXPECT_EQ(StaticFactory::indexOf("Second"), 1);
    EXPECT_EQ(staticSecondRegistration.index, 1);
    // The caller owns what create returns, so the raw pointer goes straight into a unique_ptr.
    std::unique_ptr<StaticProduct> made(StaticFactory::create(1));
    EXPECT_EQ(made->typeName, "Second");
}

TEST(Factory, RegistersInPaletteOrderAndBuildsByPosition)
{
    ConstructorImpl<Product, Alpha> alphaBuilder("Cat.Alpha");
    ConstructorImpl<Product, Beta> betaBuilder("Cat.Sub.Beta");
    // The base builder constructs no product. It still takes a position like the others, but
    // create answers null for it.
    Constructor<Product> emptyBuilder("Cat.Empty");
    {
        // The inner block ends the registrations before the builders they point to, so that
        // removal by destruction can be checked below.
        BuilderRegistration<Product> alpha(&alphaBuilder);
        BuilderRegistration<Product> beta(&betaBuilder);
        BuilderRegistration<Product> empty(&emptyBuilder);

        BuilderRegistry<Product>& registry = ProductFactory::instance();
        ASSERT_EQ(registry.builderCount(), 3);
        EXPECT_EQ(alpha.index, 0);
        EXPECT_EQ(beta.index, 1);
        EXPECT_EQ(registry.builderAt(2), &empty);
        EXPECT_EQ(ProductFactory::builderNamed("Beta"), &beta);
        EXPECT_EQ(ProductFactory::indexOf("Empty"), 2);
        EXPECT_TRUE(registry.containsBuilder("Alpha"));
        // The full name is not a key, and the case of letters counts. For an unknown name
        // findBuilder answers null, where builderNamed throws.
        EXPECT_FALSE(registry.containsBuilder("Cat.Alpha"));
        EXPECT_EQ(registry.findBuilder("alpha"), nullptr);

        Context context{7};
        std::unique_ptr<Product> madeAlpha(ProductFactory::create(0, &context));
        ASSERT_NE(dynamic_cast<Alpha*>(madeAlpha.get()), nullptr);
        EXPECT_EQ(madeAlpha->typeName, "Alpha");
        EXPECT_EQ(madeAlpha->context, &context);
        std::unique_ptr<Product> madeBeta(ProductFactory::create(1, &context));
        ASSERT_NE(dynamic_cast<Beta*>(madeBeta.get()), nullptr);
        EXPECT_EQ(madeBeta->context, &context);
        EXPECT_EQ(ProductFactory::create(2, &context), nullptr);
    }
    // Destroying a registration removes it.
    EXPECT_EQ(ProductFactory::instance().builderCount(), 0);
    EXPECT_FALSE(ProductFactory::instance().containsBuilder("Alpha"));
}

TEST(Factory, UnknownNamesThrowCarryingTheName)
{
    const std::string missing = "Nowhere";
    try {
        ProductFactory::builderNamed(missing.c_str());
        FAIL() << "no exception";
    } catch (ProductFactory::BuilderNotFoundException const& e) {
        EXPECT_STREQ(e.name(), "Nowhere");
        EXPECT_STREQ(e.what(), "BuilderNotFoundException");
    }
    EXPECT_THROW(ProductFactory::indexOf("Nowhere"), ProductFactory::BuilderNotFoundException);
}

TEST(Factory, UnregisteringSomethingNotRegisteredChangesNothing)
{
    ConstructorImpl<Product, Alpha> alphaBuilder("Cat.Alpha");
    ConstructorImpl<Product, Beta> betaBuilder("Cat.Beta");
    BuilderRegistration<Product> alpha(&alphaBuilder);
    BuilderRegistration<Product> beta(&betaBuilder);
    BuilderRegistry<Product>& registry = ProductFactory::instance();

    // A name that is not in the map; a registration under another name.
    EXPECT_FALSE(registry.unregisterBuilder("Gamma", &alpha));
    // Name and registration must belong together: "Beta" is known, but it stands for beta, not
    // alpha. The registry reports the mismatch by returning false, the factory's static function
    // by throwing.
    EXPECT_FALSE(registry.unregisterBuilder("Beta", &alpha));
    EXPECT_THROW(ProductFactory::unregisterBuilder("Beta", &alpha), ProductFactory::BuilderNotFoundException);
    EXPECT_EQ(registry.builderCount(), 2);
    EXPECT_EQ(ProductFactory::builderNamed("Alpha"), &alpha);
    EXPECT_EQ(ProductFactory::builderNamed("Beta"), &beta);

    // A registration that is no longer in the vector.
    ProductFactory::unregisterBuilder("Alpha", &alpha);
    // An index of -1 marks a registration that is no longer in the registry. Its destructor still
    // runs at the end of this test and has to accept that.
    EXPECT_EQ(alpha.index, -1);
    EXPECT_FALSE(registry.unregisterBuilder("Alpha", &alpha));
    EXPECT_THROW(ProductFactory::unregisterBuilder("Alpha", &alpha),
                 ProductFactory::BuilderNotFoundException);
    EXPECT_EQ(registry.builderCount(), 1);
    EXPECT_EQ(registry.builderAt(0), &beta);
}

TEST(Factory, PositionsStayTrueAfterUnregistering)
{
    ConstructorImpl<Product, Alpha> firstBuilder("Cat.First");
    ConstructorImpl<Product, Beta> secondBuilder("Cat.Second");
    ConstructorImpl<Product, Alpha> thirdBuilder("Cat.Third");
    BuilderRegistration<Product> first(&firstBuilder);
    BuilderRegistration<Product> second(&secondBuilder);
    BuilderRegistration<Product> third(&thirdBuilder);

    // Taking out position 0 moves the others down by one: second goes from 1 to 0 and third from 2
    // to 1. An index fetched earlier would now name the wrong builder.
    ProductFactory::unregisterBuilder("First", &first);

    EXPECT_EQ(ProductFactory::builderAt(0), &second);
    EXPECT_EQ(second.index, 0);
    EXPECT_EQ(third.index, 1);
    EXPECT_EQ(ProductFactory::indexOf("Third"), 1);
    Context context;
    std::unique_ptr<Product> made(ProductFactory::create(ProductFactory::indexOf("Third"), &context));
    EXPECT_EQ(made->typeName, "Third");

    // A run-time registration, as the plug-in scan makes, goes to the end and
    // leaves quietly when deleted after being unregistered.
    auto scannedBuilder =
        std::make_unique<ConstructorImpl<Product, Alpha>>(std::string("Plug-ins.Scan?type=vst"));
    auto scanned = std::make_unique<BuilderRegistration<Product>>(scannedBuilder.get());
    // Second and third hold positions 0 and 1, so the newcomer gets 2.
    EXPECT_EQ(scanned->index, 2);
    ProductFactory::unregisterBuilder("Scan?type=vst", scanned.get());
    scanned.reset();
    EXPECT_EQ(ProductFactory::instance().builderCount(), 2);
}

TEST(Factory, DuplicateShortNamesKeepTheFirstForLookUps)
{
    ConstructorImpl<Product, Alpha> firstBuilder("Left.Twin");
    ConstructorImpl<Product, Beta> secondBuilder("Right.Twin");
    BuilderRegistration<Product> first(&firstBuilder);
    BuilderRegistration<Product> second(&secondBuilder);

    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(second.index, 1);
    // Both twins have a position, but the shared short name leads to the one registered first.
    EXPECT_EQ(ProductFactory::builderNamed("Twin"), &first);

    // Removing the one found by name falls back to the one that remains.
    ProductFactory::unregisterBuilder("Twin", &first);
    EXPECT_EQ(ProductFactory::builderNamed("Twin"), &second);
    EXPECT_EQ(ProductFactory::indexOf("Twin"), 0);
    ProductFactory::unregisterBuilder("Twin", &second);
    EXPECT_FALSE(ProductFactory::instance().containsBuilder("Twin"));
}

TEST(Factory, RemovingTheLaterDuplicateKeepsTheFirstFindable)
{
    ConstructorImpl<Product, Alpha> firstBuilder("Left.Twin");
    ConstructorImpl<Product, Beta> secondBuilder("Right.Twin");
    BuilderRegistration<Product> first(&firstBuilder);
    BuilderRegistration<Product> second(&secondBuilder);

    // Both twins answer to the name "Twin", so the pointer decides which one leaves, and the name
    // must go on leading to first.
    ProductFactory::unregisterBuilder("Twin", &second);
    EXPECT_EQ(ProductFactory::builderNamed("Twin"), &first);
    EXPECT_EQ(ProductFactory::instance().builderCount(), 1);
}

TEST(FactoryDeathTest, PositionPastTheEndIsAProgrammingError)
{
    // Position 0 is past the end only while the registry is empty, which holds because the
    // registrations of the other Product tests end with their tests.
    EXPECT_DEATH(ProductFactory::builderAt(0),
                 "Assertion failed: position >= 0 && position < builderCount\\(\\)");
}

} // namespace
