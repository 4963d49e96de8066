// Compile-time identifiers of interfaces, so that a checked query names only the type.
#pragma once

// Specialised once per interface: Id() is its IID, Base the interface it extends (void for
// IUnknown), so that an object answers for every interface up its chain.
template <class Interface>
struct InterfaceTraits;

#define TQ_INTERFACE_TRAITS(Interface, InterfaceIid, BaseInterface) \
    template <>                                                     \
    struct InterfaceTraits<Interface> {                             \
        static const IID& Id() { return InterfaceIid; }             \
        using Base = BaseInterface;                                 \
    }

TQ_INTERFACE_TRAITS(IUnknown, IID_IUnknown, void);
TQ_INTERFACE_TRAITS(IClassFactory, IID_IClassFactory, IUnknown);
TQ_INTERFACE_TRAITS(ISequentialStream, IID_ISequentialStream, IUnknown);
TQ_INTERFACE_TRAITS(ISupportErrorInfo, IID_ISupportErrorInfo, IUnknown);
TQ_INTERFACE_TRAITS(IErrorInfo, IID_IErrorInfo, IUnknown);
TQ_INTERFACE_TRAITS(ICreateErrorInfo, IID_ICreateErrorInfo, IUnknown);
TQ_INTERFACE_TRAITS(IDispatch, IID_IDispatch, IUnknown);
TQ_INTERFACE_TRAITS(IErrorRecords, IID_IErrorRecords, IUnknown);
TQ_INTERFACE_TRAITS(ITypeInfo, IID_ITypeInfo, IUnknown);
TQ_INTERFACE_TRAITS(ITypeLib, IID_ITypeLib, IUnknown);
TQ_INTERFACE_TRAITS(ITypeComp, IID_ITypeComp, IUnknown);
